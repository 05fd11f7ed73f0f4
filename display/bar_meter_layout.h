#pragma once

#include <cstdint>

#include "base/run_state.h"

// Both texts of a bar meter are drawn in this font.
inline constexpr const char* kBarTextFace = "Arial";
inline constexpr int32_t kBarTextHeight = 12;
inline constexpr int32_t kPercentTextAngle = 90;  // reads from bottom to top
inline constexpr int32_t kLabelAngle = 0;
inline constexpr int kPercentTextCapacity = 16;

// What one vertical bar meter draws: the empty part above the level, the level part at
// the foot, the percentage text written upwards inside the bar and the label position.
// The row between the two parts, the two columns at each side and the four rows at the
// top of the bounds are left alone.
struct BarMeterLayout {
    PanelRect emptyPart;  // may have no area (a full bar)
    PanelRect levelPart;  // may have no area (an empty bar)
    char percentText[kPercentTextCapacity];
    int32_t percentTextX;
    int32_t percentTextY;
    int32_t labelX;
    int32_t labelY;
};

// The percentage is clamped to 0..100 for the fill (NaN counts as 0); the text shows the
// value as passed, truncated toward zero.
BarMeterLayout ComputeBarMeter(const PanelRect& bounds, double percentage);

// The share of a bar that is filled: the percentage limited to 0..100, NaN as 0.
double ClampPercentage(double percentage);

// The percentage as a bar meter writes it: truncated toward zero, "45 %".
void FormatPercentText(double percentage, char (&text)[kPercentTextCapacity]);

// A fill of a rectangle without area paints nothing.
bool HasArea(const PanelRect& rect);
