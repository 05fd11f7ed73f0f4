#include "app/volume_control_win32.h"

#include <windows.h>

#include <cstring>

namespace {

// The process of the latest successful start; only whether its handle is set matters later.
PROCESS_INFORMATION volumeControlProcess{};

bool StartWithOwnStartup(const char* commandLine, STARTUPINFOA& startup, PROCESS_INFORMATION& started) {
    // The platform may write into the command line it is given.
    char command[MAX_PATH];
    std::strncpy(command, commandLine, sizeof(command) - 1);
    command[sizeof(command) - 1] = '\0';
    return CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                          &startup, &started) != 0;
}

}  // namespace

void ClearVolumeControl() {
    volumeControlProcess = PROCESS_INFORMATION{};
}

void StartVolumeControl() {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION started{};
    // The classic volume control is gone since Vista; its recording view lives on as the
    // Recording page of the Sound control panel.
    if (!StartWithOwnStartup("sndvol32.exe /r", startup, started) &&
        !StartWithOwnStartup("control.exe mmsys.cpl,,1", startup, started)) {
        return;
    }
    CloseHandle(started.hThread);
    started.hThread = nullptr;
    if (volumeControlProcess.hProcess != nullptr) {
        CloseHandle(volumeControlProcess.hProcess);
    }
    volumeControlProcess = started;
}

void CloseVolumeControl() {
    if (volumeControlProcess.hProcess == nullptr) {
        return;
    }
    if (HWND volumeWindow = FindWindowA("sndvol32", nullptr)) {
        PostMessageA(volumeWindow, WM_CLOSE, 0, 0);
    }
    CloseHandle(volumeControlProcess.hProcess);
    volumeControlProcess.hProcess = nullptr;
}
