#pragma once

#include <cstdint>

#include "base/run_state.h"

inline constexpr int kButtonCount = 4;

// Where the main window puts its status panel and its four buttons (Run, Info, Gain, Quit,
// left to right), in client coordinates.
struct WindowLayout {
    PanelRect textArea;
    PanelRect buttons[kButtonCount];
};

// The panel fills the client area above a row of equal buttons 20 pixels high.
WindowLayout ComputeWindowLayout(int32_t clientWidth, int32_t clientHeight);
