#pragma once

#include <cstdint>

#include "base/run_state.h"
#include "display/status_panel_model.h"
#include "display/win32_handles.h"

// What the level bars were last drawn with (`lastDrawnLevel`, `repaintBars`).
extern LevelBarMemory levelBarMemory;

// Paints the status panel for the main window's paint message; result 0.
int32_t OnPaint(HWND window);

// Paints the panel into any device context whose client area is given: the four lines, the
// level bars that need it and the buffer-usage bar. Leaves the context's font, background
// mode and colour and text alignment as it found them.
void PaintStatusPanel(HDC dc, const PanelRect& clientArea);
