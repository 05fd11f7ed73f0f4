#include "platform/name_claim.h"

#include <windows.h>

ClaimResult NameClaim::Claim(const char* name) {
    Release();
    const std::string path = ClaimFileName(name);
    // No sharing: a second opener fails with a sharing violation while this handle is open, and
    // the file goes with the handle, whoever closes it (the system too, for a velmar that died).
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        systemError = static_cast<int32_t>(error);
        return error == ERROR_SHARING_VIOLATION ? ClaimResult::InUse : ClaimResult::Failed;
    }
    handle = reinterpret_cast<FileHandle>(file);
    claimFile = path;
    systemError = 0;
    return ClaimResult::Claimed;
}

void NameClaim::Release() {
    if (handle == kInvalidFileHandle) {
        return;
    }
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = kInvalidFileHandle;
}
