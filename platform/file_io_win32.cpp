/*
 * Carries out the file seam with the narrow Win32 calls, casting between HANDLE and the integer
 * FileHandle. INVALID_HANDLE_VALUE casts to kInvalidFileHandle, so a failed CreateFileA needs no
 * branch of its own. Errors stay in the thread's last error, where LastFileError picks them up.
 * Exclusion comes from share mode 0 at opening, so no separate lock is taken.
 */
#include "platform/file_io.h"

#include <windows.h>

namespace {

HANDLE ToHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

FileHandle CreateFileForWriting(const char* path) {
    // Share mode 0: no other opener, not even a reader, while the file is being written.
    const HANDLE handle =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return reinterpret_cast<FileHandle>(handle);
}

FileHandle OpenExistingForWriting(const char* path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target; OPEN_EXISTING
    // neither creates nor truncates.
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return reinterpret_cast<FileHandle>(handle);
}

bool WriteToFile(FileHandle file, const void* data, uint32_t byteCount, uint32_t& bytesWritten) {
    DWORD written = 0;
    const bool succeeded = WriteFile(ToHandle(file), data, byteCount, &written, nullptr) != 0;
    // Handed on after a failure too, since part of the data may have reached the file.
    bytesWritten = written;
    return succeeded;
}

bool CutFileTo(FileHandle file, int64_t size) {
    LARGE_INTEGER position;
    position.QuadPart = size;
    // SetEndOfFile cuts at the current position, so the move must come first and must have
    // succeeded.
    return SetFilePointerEx(ToHandle(file), position, nullptr, FILE_BEGIN) != 0 &&
           SetEndOfFile(ToHandle(file)) != 0;
}

bool CloseFileHandle(FileHandle file) {
    return CloseHandle(ToHandle(file)) != 0;
}

bool IsPlainVisibleFile(const char* path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool plain = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) == 0;
    // A search handle is ended by FindClose, not by CloseHandle.
    FindClose(search);
    return plain;
}

bool PathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

DirectoryEntry LookAtEntry(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == 0) {
        return {EntryKind::Missing, 0};
    }
    // Tested before the directory attribute: a junction carries both and must count as Other, not
    // as a folder.
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return {EntryKind::Other, 0};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {EntryKind::Directory, 0};
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    const int64_t size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return {EntryKind::RegularFile, size};
}

bool RenameWithoutReplacing(const char* from, const char* to) {
    // MoveFileA never replaces an existing target.
    return MoveFileA(from, to) != 0;
}

bool RemoveFile(const char* path) {
    return DeleteFileA(path) != 0;
}

int32_t LastFileError() {
    return static_cast<int32_t>(GetLastError());
}

bool PathNamesOpenFile(FileHandle, const char*) {
    return true;
}

FileHandle CopyOpenFileTo(FileHandle, int64_t, const char*) {
    // No system call is made here, so the reason LastFileError will report is set by hand.
    SetLastError(ERROR_NOT_SUPPORTED);
    return kInvalidFileHandle;
}
