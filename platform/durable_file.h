#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

// The two ways Velmar makes a file, each call saying how much a power cut may take. Neither
// ever follows a link: what stands under a name Velmar creates is never written through.

enum class Durability {
    // In the system's cache: survives the end or a crash of the program, not a power cut.
    // The system writes it out within its writeback interval.
    Volatile,
    // On the disk, its name in its folder too, before the call returns.
    SurvivesPowerCut,
};

// Creates `path` as a new file for writing only, failing when anything at all stands under it
// (a file, a link: never followed). While the handle is open no other velmar can open the file
// (Win32 denies every other opener; POSIX holds an advisory lock). SurvivesPowerCut: the folder
// is synced after the create, so that the new name is on the disk. kInvalidFileHandle on
// failure, with the reason in LastFileError().
FileHandle CreateFileExclusively(const char* path, Durability durability);

// The name a replacement is written under before it is renamed over the file: in the same
// folder, so that the rename is one step.
inline constexpr char kReplacementSuffix[] = ".new";

// The step of a replacement that failed, and the system's number for the failure.
struct ReplaceOutcome {
    enum Step { Replaced, CreateNew, WriteNew, Rename } step = Replaced;
    int32_t error = 0;
    explicit operator bool() const { return step == Replaced; }
};

// Replaces the whole content of `path` with the `size` bytes at `bytes`, in one step for any
// reader or crash, which finds the old content or the new, never a part: they go into the new
// file "<path>.new", created as CreateFileExclusively does, then renamed over `path`. Whatever
// stands under "<path>.new" (a file a crash left, a link, a pipe) is removed first, never
// followed, and the create tried once more; a folder there makes it fail. SurvivesPowerCut: the
// new file is synced before the rename and the folder after it. On failure "<path>.new" is
// removed again.
//
// Readers::Everyone: the file may be read by every user whatever the process's umask (a file
// another program, under another user, reads: its content is no secret); on Windows the
// folder's permissions decide.
enum class Readers { AsUmaskAllows, Everyone };
ReplaceOutcome ReplaceFileWhole(const char* path, const void* bytes, size_t size, Durability durability,
                                Readers readers = Readers::AsUmaskAllows);

// What was written to the file is on the disk, with what is needed to read it back (fdatasync;
// FlushFileBuffers): for files appended to and synced at times of their own choosing.
bool SyncFileData(FileHandle file);
