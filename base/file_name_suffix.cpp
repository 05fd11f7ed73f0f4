/*
 * Finds a path's suffix, returned as a pointer into the caller's string, dot included.
 */
#include "base/file_name_suffix.h"

#include <cstring>

const char* FileNameSuffix(const char* path) {
    const char* fileNamePart = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            fileNamePart = c + 1;
        }
    }
    return std::strrchr(fileNamePart, '.');
}
