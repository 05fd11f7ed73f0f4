#pragma once

#include <cstdint>

#include "base/run_state.h"

// Lengths between screens of different pixel densities, in dots per inch. The window's layout
// and the panel are worked out at the system's 100 %, 96 dots per inch, and drawn at the
// density of the monitor the window is on.
inline constexpr int32_t kStandardDpi = 96;

// `length` at `fromDpi` as long at `toDpi`, to the nearest pixel (halves away from zero).
int32_t ScaleToDpi(int32_t length, int32_t fromDpi, int32_t toDpi);
// Every edge of `rect` so.
PanelRect ScaleRectToDpi(const PanelRect& rect, int32_t fromDpi, int32_t toDpi);
