#pragma once

#include <cstdint>

// Thin file seam: each call maps onto one or two operating system calls and decides
// nothing. Paths are narrow texts in the platform's code page.

// An open file: a HANDLE on Win32, a descriptor on POSIX, carried as a pointer-sized
// integer so that no caller needs the platform's headers.
using FileHandle = std::intptr_t;

// INVALID_HANDLE_VALUE on Win32, -1 for a descriptor.
inline constexpr FileHandle kInvalidFileHandle = -1;

// Creates the file or truncates an existing one to length 0, for writing only. Win32
// denies every other opener while the handle is open; POSIX has no such exclusion.
// Returns kInvalidFileHandle on failure.
FileHandle CreateFileForWriting(const char* path);

// Opens the existing file `path` for writing without following a link there, and with the
// same exclusion as CreateFileExclusively (durable_file.h): fails while another velmar holds it
// open.
FileHandle OpenExistingForWriting(const char* path);

// One synchronous write. `bytesWritten` receives the count the system reports, which may be
// less than `byteCount`; after a failure it holds what may still have reached the file (0
// where the system reports nothing).
bool WriteToFile(FileHandle file, const void* data, uint32_t byteCount, uint32_t& bytesWritten);

// Cuts the file back to `size` bytes and puts the write position there, so that the next
// write appends at the cut. The position moves first: should the cut itself fail, the next
// write still starts at `size`.
bool CutFileTo(FileHandle file, int64_t size);

bool CloseFileHandle(FileHandle file);

// Whether `path` still names the file open as `file`: false once another hand has
// removed it or put something else under its name; true when that cannot be told. (Win32: a
// file velmar holds open can be neither removed nor replaced.)
bool PathNamesOpenFile(FileHandle file, const char* path);

// A new file under `path`, created as CreateFileExclusively does (durable_file.h), holding the
// first `bytes` bytes of the open `file` and open for writing at their end: what a file removed
// while open still holds is put under a name again. kInvalidFileHandle on failure, `path` then
// left as it was. (Win32: never needed, see above; it always fails.)
FileHandle CopyOpenFileTo(FileHandle file, int64_t bytes, const char* path);

// True when `path` names an existing regular file that is not hidden (Win32: neither the
// directory nor the hidden attribute; POSIX: a regular file whose name has no leading dot).
bool IsPlainVisibleFile(const char* path);

// True when anything at all (file, directory, hidden or not) exists under `path`.
bool PathExists(const char* path);

enum class EntryKind {
    Missing,
    RegularFile,
    Directory,
    // A symbolic link (whatever it points at), a device, a pipe, a socket.
    Other,
};

struct DirectoryEntry {
    EntryKind kind;
    int64_t size;  // bytes of a regular file, else 0
};

// What stands under `path` itself; a link there is not followed (lstat; Win32: a reparse
// point counts as Other).
DirectoryEntry LookAtEntry(const char* path);

// Renames `from` to `to`, failing rather than replacing an existing `to`.
bool RenameWithoutReplacing(const char* from, const char* to);

bool RemoveFile(const char* path);

// The system's number for the last failure of a call above on this thread (GetLastError,
// errno), to be read right after the failing call.
int32_t LastFileError();
