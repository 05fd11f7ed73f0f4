/*
 * Lists a folder, measures free room and makes a folder through direct POSIX calls.
 */
#include "platform/folder_space.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

bool ListFolderNames(const char* folder, std::vector<std::string>& names) {
    DIR* directory = opendir(folder);
    if (directory == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            // Names are appended; what the caller's vector already held stays.
            names.push_back(name);
        }
    }
    closedir(directory);
    return true;
}

bool FreeBytesAt(const char* path, int64_t& freeBytes) {
    struct statvfs room {};
    if (statvfs(path, &room) != 0) {
        return false;
    }
    // f_bavail counts units of f_frsize, not bytes: 1000 units of 4096 give 4096000.
    freeBytes = static_cast<int64_t>(room.f_bavail) * static_cast<int64_t>(room.f_frsize);
    return true;
}

bool MakeFolder(const char* path) {
    return mkdir(path, 0777) == 0 || errno == EEXIST;
}
