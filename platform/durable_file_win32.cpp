#include "platform/durable_file.h"

#include <string>

#include <windows.h>

namespace {

// CREATE_NEW fails on any existing name, a link included, so no link is ever followed. Share
// mode 0: no other opener while the file is being written.
HANDLE OpenNew(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const void* bytes, size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (WriteFile(file, at, chunk, &written, nullptr) == 0) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        at += written;
        size -= written;
    }
    return true;
}

// Windows refuses to replace a file while a reader holds it open without delete sharing (an
// exporter scraping the metrics): such a reader is done within moments, so the rename is tried
// a few times before the replacement counts as failed.
constexpr int kRenameAttempts = 5;
constexpr DWORD kRenamePauseMs = 20;

bool RenameOver(const char* from, const char* to, DWORD flags) {
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | flags) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if (attempt == kRenameAttempts ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            return false;
        }
        Sleep(kRenamePauseMs);
    }
}

}  // namespace

// NTFS journals its metadata: a created or renamed name survives a power cut without a sync of
// its folder (which Win32 offers no call for), so SurvivesPowerCut asks nothing more of a create.
FileHandle CreateFileExclusively(const char* path, Durability) {
    return reinterpret_cast<FileHandle>(OpenNew(path));
}

ReplaceOutcome ReplaceFileWhole(const char* path, const void* bytes, size_t size, Durability durability, Readers) {
    const std::string fresh = std::string(path) + kReplacementSuffix;
    HANDLE file = OpenNew(fresh.c_str());
    // What stands there is a crash's leftover or was planted: DeleteFileA removes a link itself
    // (its target is untouched) and refuses a folder.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
        DeleteFileA(fresh.c_str()) != 0) {
        file = OpenNew(fresh.c_str());
    }
    if (file == INVALID_HANDLE_VALUE) {
        return {ReplaceOutcome::CreateNew, static_cast<int32_t>(GetLastError())};
    }
    const bool durable = durability == Durability::SurvivesPowerCut;
    bool written = WriteAll(file, bytes, size) && (!durable || FlushFileBuffers(file) != 0);
    DWORD error = written ? 0 : GetLastError();
    if (CloseHandle(file) == 0 && written) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        DeleteFileA(fresh.c_str());
        return {ReplaceOutcome::WriteNew, static_cast<int32_t>(error)};
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    if (!RenameOver(fresh.c_str(), path, durable ? MOVEFILE_WRITE_THROUGH : 0)) {
        error = GetLastError();
        DeleteFileA(fresh.c_str());
        return {ReplaceOutcome::Rename, static_cast<int32_t>(error)};
    }
    return {};
}

bool SyncFileData(FileHandle file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
}
