#pragma once

#include <cstdio>

// Opens `path` for appending (created when missing) as a binary stdio stream that a program
// started later does not inherit: close-on-exec on POSIX; on Win32 the programs this one starts
// inherit no handles. Null on failure, with errno set.
std::FILE* OpenAppendStream(const char* path);
