// Looks at and drives a running program's main window from outside, as another Windows
// program would: the end-to-end scripts run it under Wine beside the program.
//
//   window_probe captions          print the captions of the window's buttons, one a line
//   window_probe wait SECONDS      wait until a main window exists (exit 1 if none came)
//   window_probe gone SECONDS      wait until no main window exists (exit 1 if it stayed)
//   window_probe close             ask the window to close, as its close box does
//   window_probe end-session       ask the window, as a log-off does, whether the session may
//                                  end, then tell it that it ends; print the answer to the
//                                  question and "ended" once the window has handled the end
//   window_probe press CAPTION     press the button with that caption (without waiting)
//   window_probe pid               print the id of the process that owns the window
//   window_probe geometry          print "client WIDTH HEIGHT", then "button CAPTION LEFT TOP
//                                  WIDTH HEIGHT" for each button, in the screen's own pixels
//   window_probe info              press Info, print the text of the box it opens, close it
//   window_probe send TAG COUNT TEXT
//                                  send a remote-command message with that tag and byte count
//                                  (TEXT padded with 'x' to COUNT bytes); print the result
//   window_probe windows N SECONDS wait until exactly N main windows exist (exit 1 if not)
//   window_probe hang SECONDS      make a window of the main window's class whose thread
//                                  handles no message, as a hung program's, for SECONDS
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kClassName = "VELMAR";

BOOL CALLBACK PrintCaption(HWND child, LPARAM) {
    char caption[256];
    GetWindowTextA(child, caption, sizeof(caption));
    std::printf("%s\n", caption);
    return TRUE;
}

bool WaitFor(bool present, double seconds) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    do {
        if ((FindWindowA(kClassName, nullptr) != nullptr) == present) {
            return true;
        }
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return false;
}

HWND FindButton(HWND window, const char* caption) {
    for (HWND child = FindWindowExA(window, nullptr, "button", nullptr); child != nullptr;
         child = FindWindowExA(window, child, "button", nullptr)) {
        char text[64];
        GetWindowTextA(child, text, sizeof(text));
        if (std::strcmp(text, caption) == 0) {
            return child;
        }
    }
    return nullptr;
}

struct OwnedBoxSearch {
    HWND owner;
    HWND box;
};

BOOL CALLBACK FindOwnedBox(HWND candidate, LPARAM context) {
    auto* search = reinterpret_cast<OwnedBoxSearch*>(context);
    char className[16];
    GetClassNameA(candidate, className, sizeof(className));
    if (std::strcmp(className, "#32770") == 0 && GetWindow(candidate, GW_OWNER) == search->owner) {
        search->box = candidate;
        return FALSE;
    }
    return TRUE;
}

// The message box is modal: the click is posted, and the box is looked for until it shows.
int PrintInfoBox(HWND window) {
    HWND info = FindButton(window, "Info");
    if (info == nullptr) {
        std::fprintf(stderr, "window_probe: no Info button\n");
        return 1;
    }
    PostMessageA(info, BM_CLICK, 0, 0);
    OwnedBoxSearch search{window, nullptr};
    for (int attempt = 0; attempt < 100 && search.box == nullptr; ++attempt) {
        Sleep(50);
        EnumWindows(FindOwnedBox, reinterpret_cast<LPARAM>(&search));
    }
    if (search.box == nullptr) {
        std::fprintf(stderr, "window_probe: no information box\n");
        return 1;
    }
    char text[4096];
    constexpr int kMessageBoxTextId = 0xFFFF;
    GetDlgItemTextA(search.box, kMessageBoxTextId, text, sizeof(text));
    _setmode(_fileno(stdout), _O_BINARY);  // the text's own CR LF, unchanged
    std::fwrite(text, 1, std::strlen(text), stdout);
    PostMessageA(search.box, WM_COMMAND, IDOK, 0);
    for (int attempt = 0; attempt < 100 && IsWindow(search.box); ++attempt) {
        Sleep(50);
    }
    return 0;
}

int Send(HWND window, const char* tag, const char* count, const char* text) {
    const unsigned long long tagValue = std::strtoull(tag, nullptr, 0);
    const DWORD byteCount = static_cast<DWORD>(std::strtoul(count, nullptr, 0));
    std::vector<char> data(byteCount + 1, 'x');
    std::memcpy(data.data(), text, std::min<size_t>(std::strlen(text), byteCount));
    COPYDATASTRUCT message{};
    message.dwData = static_cast<ULONG_PTR>(tagValue);
    message.cbData = byteCount;
    message.lpData = data.data();
    const LRESULT result = SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message));
    std::printf("%lld\n", static_cast<long long>(result));
    return 0;
}

BOOL CALLBACK CountMainWindow(HWND candidate, LPARAM context) {
    char className[16];
    GetClassNameA(candidate, className, sizeof(className));
    if (std::strcmp(className, kClassName) == 0) {
        ++*reinterpret_cast<int*>(context);
    }
    return TRUE;
}

int CountMainWindows() {
    int count = 0;
    EnumWindows(CountMainWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

bool WaitForWindowCount(int count, double seconds) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    do {
        if (CountMainWindows() == count) {
            return true;
        }
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return false;
}

// The window is made and then its thread sleeps: nothing sent to it is ever handled.
int Hang(double seconds) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0 ||
        CreateWindowExA(0, kClassName, "hung", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                        windowClass.hInstance, nullptr) == nullptr) {
        std::fprintf(stderr, "window_probe: cannot make a window\n");
        return 1;
    }
    Sleep(static_cast<DWORD>(seconds * 1000.0));
    return 0;
}

BOOL CALLBACK PrintButtonPlace(HWND child, LPARAM parent) {
    char caption[64];
    GetWindowTextA(child, caption, sizeof(caption));
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(parent), reinterpret_cast<POINT*>(&place), 2);
    std::printf("button %s %ld %ld %ld %ld\n", caption, place.left, place.top, place.right - place.left,
                place.bottom - place.top);
    return TRUE;
}

int PrintGeometry(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    EnumChildWindows(window, PrintButtonPlace, reinterpret_cast<LPARAM>(window));
    return 0;
}

// Windows sends both messages and waits for each; after the second it ends the process.
int EndSession(HWND window) {
    constexpr UINT kWaitMs = 10000;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kWaitMs,
                             &answer)) {
        std::fprintf(stderr, "window_probe: no answer to WM_QUERYENDSESSION\n");
        return 1;
    }
    std::printf("query %lu\n", static_cast<unsigned long>(answer));
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, kWaitMs,
                             &ignored)) {
        std::fprintf(stderr, "window_probe: WM_ENDSESSION not handled\n");
        return 1;
    }
    std::printf("ended\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: window_probe captions|wait S|gone S|close|end-session|press CAPTION|pid|geometry|info|"
            "send TAG COUNT TEXT|windows N S|hang S\n");
        return 2;
    }
    // The program is DPI aware: so is the probe, or the system would scale what it reports.
    SetProcessDPIAware();
    const char* command = argv[1];
    if (std::strcmp(command, "wait") == 0 && argc == 3) {
        return WaitFor(true, std::atof(argv[2])) ? 0 : 1;
    }
    if (std::strcmp(command, "gone") == 0 && argc == 3) {
        return WaitFor(false, std::atof(argv[2])) ? 0 : 1;
    }
    if (std::strcmp(command, "hang") == 0 && argc == 3) {
        return Hang(std::atof(argv[2]));
    }
    if (std::strcmp(command, "windows") == 0 && argc == 4) {
        return WaitForWindowCount(std::atoi(argv[2]), std::atof(argv[3])) ? 0 : 1;
    }
    HWND window = FindWindowA(kClassName, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "window_probe: no main window\n");
        return 1;
    }
    if (std::strcmp(command, "captions") == 0) {
        EnumChildWindows(window, PrintCaption, 0);
        return 0;
    }
    if (std::strcmp(command, "close") == 0) {
        return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (std::strcmp(command, "geometry") == 0) {
        return PrintGeometry(window);
    }
    if (std::strcmp(command, "end-session") == 0) {
        return EndSession(window);
    }
    if (std::strcmp(command, "pid") == 0) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        std::printf("%lu\n", static_cast<unsigned long>(processId));
        return 0;
    }
    if (std::strcmp(command, "press") == 0 && argc == 3) {
        HWND button = FindButton(window, argv[2]);
        return button != nullptr && PostMessageA(button, BM_CLICK, 0, 0) ? 0 : 1;
    }
    if (std::strcmp(command, "info") == 0) {
        return PrintInfoBox(window);
    }
    if (std::strcmp(command, "send") == 0 && argc == 5) {
        return Send(window, argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr, "window_probe: unknown command %s\n", command);
    return 2;
}
