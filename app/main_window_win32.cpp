#include "app/main_window_win32.h"

#include <windows.h>

#include "app/capture_end.h"
#include "app/info_box_win32.h"
#include "app/option_report.h"
#include "app/port_status.h"
#include "app/program_win32.h"
#include "app/remote_command_win32.h"
#include "app/restart_handshake.h"
#include "base/settings.h"
#include "app/timer_cycle.h"
#include "app/volume_control_win32.h"
#include "app/window_layout.h"
#include "base/dpi_scale.h"
#include "base/run_state.h"
#include "display/screen_dpi_win32.h"
#include "display/status_panel_win32.h"
#include "health/event_log.h"
#include "health/metrics_file.h"
#include "output/leftover_recovery.h"
#include "output/status_codes.h"
#include "serial/serial_thread.h"

namespace {

constexpr UINT_PTR kCycleTimerId = 0;
constexpr UINT kCyclePeriodMs = 100;
constexpr DWORD kMainWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HWND runButton = nullptr;
HWND infoButton = nullptr;
HWND gainButton = nullptr;
HWND quitButton = nullptr;
CaptionState captionState;

HWND CreateButton(HWND parent, const char* caption) {
    return CreateWindowExA(0, "button", caption, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                           appInstance, nullptr);
}

// The layout is worked out at 100 % (the panel is drawn so, textArea keeps it) and the buttons
// are placed at the monitor's scale.
void PlaceControls(HWND window) {
    const int32_t dpi = WindowDpi(window);
    RECT client{};
    GetClientRect(window, &client);
    const WindowLayout layout = ComputeWindowLayout(ScaleToDpi(client.right, dpi, kStandardDpi),
                                                    ScaleToDpi(client.bottom, dpi, kStandardDpi));
    textArea = layout.textArea;
    const HWND buttons[kButtonCount] = {runButton, infoButton, gainButton, quitButton};
    for (int i = 0; i < kButtonCount; ++i) {
        const PanelRect place = ScaleRectToDpi(layout.buttons[i], kStandardDpi, dpi);
        MoveWindow(buttons[i], place.left, place.top, place.right - place.left, place.bottom - place.top,
                   TRUE);
    }
}

// The window moved to a monitor of another scale: the system's suggested size, and the layout
// again.
void OnDpiChanged(HWND window, const RECT& suggested) {
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceControls(window);
    levelBarMemory.repaintBars = 1;
    InvalidateRect(window, nullptr, TRUE);
}

void OnCreate(HWND window) {
    settings.showMode = SW_SHOWMINNOACTIVE;
    runButton = CreateButton(window, "Run");
    infoButton = CreateButton(window, "Info");
    gainButton = CreateButton(window, "Gain");
    quitButton = CreateButton(window, "Quit");
    PlaceControls(window);
    ClearVolumeControl();
    OptionProblems problems;
    ParseCommandLineAsPredecessor(commandLineText, &problems, CommandLineOrigin::Start);
    LogOptionProblems(problems, "");
    tickCount = 0;
    SetTimer(window, kCycleTimerId, kCyclePeriodMs, nullptr);
    isRunning = LaunchSerialThread();
    // Once the samples' shape is set; the event log's start tells what became of it.
    RecoverLeftoverTemporaryFile();
    BeginEventLog(commandLineText);
    BeginMetrics();
}

void InvalidatePanel(HWND window) {
    const PanelRect area = ScaleRectToDpi(textArea, kStandardDpi, WindowDpi(window));
    const RECT panel{area.left, area.top, area.right, area.bottom};
    RedrawWindow(window, &panel, nullptr, RDW_INVALIDATE);
}

void OnTimer(HWND window) {
    if (const char* caption = NextRunCaption(captionState, isRunning)) {
        SetWindowTextA(runButton, caption);
    }
    // The port's state shows on the panel even while nothing is transferred.
    const bool portStateChanged = ReportPortState();
    if (RunOutputTick() || portStateChanged) {
        InvalidatePanel(window);
    }
    switch (NextCaptionFlash(captionState, lastStatus)) {
        case CaptionFlash::Toggle:
            FlashWindow(window, TRUE);
            break;
        case CaptionFlash::Restore:
            FlashWindow(window, FALSE);
            break;
        case CaptionFlash::Keep:
            break;
    }
    RunMetricsTick();
    RunEventLogTick();
}

void OnCommand(HWND control) {
    if (control == nullptr) {
        return;
    }
    if (control == quitButton) {
        SendMessageA(mainWindow, WM_CLOSE, 0, 0);
    } else if (control == infoButton) {
        ShowInfo();
    } else if (control == runButton) {
        isRunning = isRunning == 0 ? 1 : 0;
    } else if (control == gainButton) {
        StartVolumeControl();
    }
}

void OnClose() {
    CloseVolumeControl();
    FinishCapture();
}

// Log-off, shut-down, a restart for an update: once this message returns, Windows ends the
// process without another message, so the capture and the event log end here, as at a close.
// The cycle stops first, so that no tick opens another file before the end.
void OnEndSession(HWND window) {
    KillTimer(window, kCycleTimerId);
    OnClose();
    EndMetrics();
    EndEventLog();
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_ERASEBKGND:
            // The class brush erases the level-bar strip too, so the bars must be drawn again
            // even where their levels have not changed.
            levelBarMemory.repaintBars = 1;
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_PAINT:
            OnPaint(window);
            return 0;
        case WM_CLOSE:
            OnClose();
            DestroyWindow(window);
            return 0;
        case WM_DPICHANGED:
            OnDpiChanged(window, *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) OnEndSession(window);
            return 0;
        case WM_COPYDATA:
            return OnCopyData(window, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        case WM_COMMAND:
            OnCommand(reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_TIMER:
            OnTimer(window);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

bool RegisterMainWindowClass() {
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = appInstance;
    windowClass.hIcon = LoadIconA(appInstance, "PROGRAM_ICON");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    windowClass.lpszClassName = kWindowClassName;
    return RegisterClassA(&windowClass) != 0;
}

// The window's size is given at 100 %: on a screen at 200 % it is made twice as large, where
// it stands.
HWND CreateMainWindow() {
    const WindowRect& place = settings.windowRect;
    const int32_t dpi = SystemDpi();
    return CreateWindowExA(0, kWindowClassName, kWindowCaption, kMainWindowStyle, place.left, place.top,
                           ScaleToDpi(place.right - place.left, kStandardDpi, dpi),
                           ScaleToDpi(place.bottom - place.top, kStandardDpi, dpi), nullptr, nullptr,
                           appInstance, nullptr);
}
