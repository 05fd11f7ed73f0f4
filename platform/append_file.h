#pragma once

#include <cstdint>

#include "platform/file_io.h"

// Opens `path` for appending (created when missing): every write goes to the end, however
// long the file has grown meanwhile. A program started later does not inherit it
// (close-on-exec on POSIX; on Win32 the programs this one starts inherit no handles).
// `size` receives the file's length (0 for a pipe). kInvalidFileHandle on failure, with the
// reason in LastFileError().
FileHandle OpenFileForAppending(const char* path, int64_t& size);
