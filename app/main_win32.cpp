#include <windows.h>

#include "app/capture_end.h"
#include "app/command_line.h"
#include "app/main_window_win32.h"
#include "app/option_report.h"
#include "app/program_win32.h"
#include "app/remote_command.h"
#include "app/remote_command_win32.h"
#include "app/restart_handshake.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/stream_counters.h"
#include "health/event_log.h"
#include "health/metrics_file.h"
#include "health/stream_health.h"

HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;

namespace {

constexpr DWORD kStartWaitMs = 10000;

// Holds other starts off while this one looks for a running instance and, finding none,
// creates its window: two starts in the same instant would otherwise both find nothing and
// both run.
class StartGuard {
public:
    StartGuard() : mutex(CreateMutexA(nullptr, FALSE, "VelmarStartInstance")) {
        if (mutex != nullptr) {
            const DWORD result = WaitForSingleObject(mutex, kStartWaitMs);
            held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        }
    }
    ~StartGuard() { Release(); }
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;

    void Release() {
        if (held) {
            ReleaseMutex(mutex);
            held = false;
        }
        if (mutex != nullptr) {
            CloseHandle(mutex);
            mutex = nullptr;
        }
    }

private:
    HANDLE mutex;
    bool held = false;
};

// Named after the instance and held for its whole life: the window alone cannot tell a hung
// velmar from another program's window of the same class.
constexpr const char* kInstanceLifeName = "VelmarRunningInstance";

bool InstanceAlive() {
    HANDLE life = OpenMutexA(SYNCHRONIZE, FALSE, kInstanceLifeName);
    if (life == nullptr) {
        return false;
    }
    CloseHandle(life);
    return true;
}

int Fail(const char* text) {
    MessageBoxA(nullptr, text, kWindowCaption, MB_OK | MB_ICONERROR);
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    appInstance = instance;
    StoreCommandLine(commandLine, commandLineText);
    WaitForPredecessor();

    // A command line that reaches "/quit" only talks to a running instance: without one it
    // ends at once, with no window, and touches nothing.
    const bool forwardOnly = OutlineCommandLine(commandLineText).quits;
    StartGuard guard;
    switch (ForwardToRunningInstance()) {
        case HandOver::Delivered:
            // The running velmar got 255 characters: a start that had more did not do its part.
            return *CommandLineLeftOut(commandLine) == '\0' ? 0 : 1;
        case HandOver::NotAnswering:
            // A velmar that does not answer is alive all the same: no second capture beside
            // it. A window of the class without that mark is no velmar's, and is left alone.
            if (InstanceAlive()) {
                if (!forwardOnly) {
                    return Fail("Velmar is running but does not answer (stopped or busy). Nothing was "
                                "forwarded to it, and no second capture was started.");
                }
                return 1;
            }
            break;
        case HandOver::NoneRunning:
            break;
    }
    if (forwardOnly) {
        return 1;
    }
    // Closed by the system as the process ends, however it ends.
    CreateMutexA(nullptr, FALSE, kInstanceLifeName);
    ResetStreamCounters();
    ResetStreamHealth();
    if (!RegisterMainWindowClass()) {
        return Fail("Velmar cannot register its window class.");
    }
    mainWindow = CreateMainWindow();
    guard.Release();
    if (mainWindow == nullptr) {
        return Fail("Velmar cannot create its main window.");
    }
    ReportLeftOutTokens(CommandLineLeftOut(commandLine));
    ShowWindow(mainWindow, settings.showMode);

    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // "/quit" and "/fs" end the loop with the window still there: take it away first, so
    // that a start arriving now finds no instance to hand over to.
    if (IsWindow(mainWindow)) {
        DestroyWindow(mainWindow);
    }
    // Those requests also bypass the window's closing, which ends the capture (the reader
    // thread stops, and what the capture still holds goes into the files); no global object
    // may be destroyed while the reader thread still runs. After a close this does nothing.
    FinishCapture();
    EndMetrics();
    EndEventLog();
    return static_cast<int>(message.wParam);
}
