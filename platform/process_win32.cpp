#include "platform/process.h"

#include <windows.h>

ProcessOperations processOperations{GetOwnExecutablePath, StartProgram, RequestQuit};

bool GetOwnExecutablePath(char* path, size_t size) {
    if (size == 0) {
        return false;
    }
    const DWORD capacity = static_cast<DWORD>(size);
    const DWORD length = GetModuleFileNameA(nullptr, path, capacity);
    // A length equal to the capacity means the path was cut (and, on older systems, left
    // without a terminator).
    if (length == 0 || length >= capacity) {
        path[0] = '\0';
        return false;
    }
    return true;
}

bool StartProgram(const char* commandLine) {
    // Values up to 31 are WinExec's error codes.
    return WinExec(commandLine, SW_SHOWNORMAL) > 31;
}

void RequestQuit(int exitCode) {
    PostQuitMessage(exitCode);
}
