#include "platform/append_file.h"

#include <windows.h>

FileHandle OpenFileForAppending(const char* path, int64_t& size) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end. Readers, other
    // writers and a rename over the file stay possible while it is open.
    const HANDLE handle =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kInvalidFileHandle;
    }
    LARGE_INTEGER length;
    if (GetFileSizeEx(handle, &length) == 0) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return kInvalidFileHandle;
    }
    size = length.QuadPart;
    return reinterpret_cast<FileHandle>(handle);
}
