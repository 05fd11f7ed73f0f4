/*
 * Finds the pixel density to draw at, asking for the window's own first, then the whole screen's,
 * then falling back to kStandardDpi, so that callers get a positive value they can divide by.
 */
#include "display/screen_dpi_win32.h"

#include "base/dpi_scale.h"

namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// Looked up, not linked: the program must still start on systems older than the call.
GetDpiForWindowFunction FindGetDpiForWindow() {
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    // A null result here or from the lookup below sends WindowDpi to SystemDpi.
    if (user32 == nullptr) return nullptr;
    const FARPROC found = GetProcAddress(user32, "GetDpiForWindow");
    return reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

int32_t SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kStandardDpi;
}

int32_t WindowDpi(HWND window) {
    // Looked up on the first call only; later calls reuse the pointer, null included.
    static const GetDpiForWindowFunction getDpiForWindow = FindGetDpiForWindow();
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // The call reports 0 for an invalid window handle.
        if (dpi > 0) return static_cast<int32_t>(dpi);
    }
    return SystemDpi();
}
