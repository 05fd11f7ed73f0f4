/*
 * Opens the stream in one fopen call, in binary append mode.
 */
#include "platform/append_stream.h"

std::FILE* OpenAppendStream(const char* path) {
    return std::fopen(path, "abe");  // "e": O_CLOEXEC
}
