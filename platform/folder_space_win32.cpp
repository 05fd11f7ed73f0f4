/*
 * Lists a folder through a wildcard search, measures free room and makes a folder with narrow
 * Win32 calls.
 */
#include "platform/folder_space.h"

#include <windows.h>

bool ListFolderNames(const char* folder, std::vector<std::string>& names) {
    const std::string pattern = std::string(folder) + "\\*";
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A search that matches nothing is an empty folder, such as a bare drive root without "."
        // entries, and so a success.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileA(search, &found));
    // The loop ends on an error as well as at the end of the list; the number is kept across
    // FindClose to tell them apart.
    const DWORD ended = GetLastError();
    FindClose(search);
    SetLastError(ended);
    return ended == ERROR_NO_MORE_FILES;
}

bool FreeBytesAt(const char* path, int64_t& freeBytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) {
        return false;
    }
    freeBytes = static_cast<int64_t>(available.QuadPart);
    return true;
}

bool MakeFolder(const char* path) {
    return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
