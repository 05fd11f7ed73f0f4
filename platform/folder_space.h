#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Thin seam for a folder's contents and its file system's room: one or two system calls each,
// no policy.

// The names of the entries in `folder` (not "." and ".."), in no particular order. False when
// the folder cannot be read; the reason is in LastFileError().
bool ListFolderNames(const char* folder, std::vector<std::string>& names);

// Bytes an unprivileged writer may still put on the file system that holds `path` (statvfs's
// f_bavail; GetDiskFreeSpaceExW's caller-available bytes). False when the system cannot say.
bool FreeBytesAt(const char* path, int64_t& freeBytes);

// Makes the folder `path` (one level); true also when it exists already.
bool MakeFolder(const char* path);
