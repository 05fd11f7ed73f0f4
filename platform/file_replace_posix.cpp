/*
 * Syncs a file with fsync, repeated when a signal interrupts it, and replaces a name with one
 * rename.
 */
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

bool SyncFileToDisk(FileHandle file) {
    int result;
    do {
        result = fsync(static_cast<int>(file));
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool RenameReplacing(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}
