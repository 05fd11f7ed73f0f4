/*
 * Syncs by flushing the file's buffers and replaces a name with one write-through move.
 */
#include "platform/file_replace.h"

#include <windows.h>

bool SyncFileToDisk(FileHandle file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
}

bool RenameReplacing(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
