#pragma once

#include <windows.h>

#include <cstdint>

// The pixel density a window is drawn at, in dots per inch (96 is 100 %): its monitor's own
// where the system tells it (Windows 10 from version 1607), else the system's.
int32_t WindowDpi(HWND window);

// The system's density, for a window still to be made.
int32_t SystemDpi();
