/*
 * Opens the stream through fopen; "b" keeps newlines from being translated.
 */
#include "platform/append_stream.h"

std::FILE* OpenAppendStream(const char* path) {
    return std::fopen(path, "ab");
}
