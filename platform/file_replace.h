#pragma once

#include "platform/file_io.h"

// Thin seam for writing a whole file anew under a name of its own and putting it in place of
// another in one step, so that a reader (or a crash) finds the old file or the new one, never
// a part of either.

// Waits until what was written to the file is on the disk (fsync, FlushFileBuffers).
bool SyncFileToDisk(FileHandle file);

// Renames `from` to `to`, replacing an existing `to` in one step (rename; MoveFileExA with
// MOVEFILE_REPLACE_EXISTING). The reason of a failure is in LastFileError().
bool RenameReplacing(const char* from, const char* to);
