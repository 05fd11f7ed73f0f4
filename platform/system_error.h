#pragma once

#include <cstddef>
#include <cstdint>

// Writes the operating system's own message for an error number (GetLastError on Win32, errno
// on POSIX) into text, without a trailing full stop or line break: "Access is denied",
// "No such file or directory". A number the system has no message for gives "system error N".
void DescribeSystemError(int32_t error, char* text, size_t size);
