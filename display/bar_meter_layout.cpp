/*
 * Splits a vertical bar at the row where its level starts and places its texts, using arithmetic
 * alone. ComputeBarMeter clamps the percentage for the split but formats it unclamped, so a text
 * can read above 100 % beside a full bar.
 */
#include "display/bar_meter_layout.h"

#include <cstdio>

#include "base/truncate_to_int32.h"

namespace {

// Inset of the filled parts inside the bar's bounds.
constexpr int32_t kSideMargin = 2;
constexpr int32_t kTopMargin = 4;

int32_t LevelTopRow(const PanelRect& bounds, double clampedPercentage) {
    const double height = static_cast<double>(bounds.bottom) - bounds.top - kTopMargin;
    const double level = height * clampedPercentage * 0.01;
    int32_t y = TruncateToInt32(bounds.bottom - level);
    if (y < bounds.top) {
        y = bounds.top;
    }
    // Bounds lower than the top margin give a negative height: 0..2 at 100 % yields 2 + 2 = 4,
    // pulled back to 2.
    if (y > bounds.bottom) {
        y = bounds.bottom;
    }
    return y;
}

}  // namespace

BarMeterLayout ComputeBarMeter(const PanelRect& bounds, double percentage) {
    const int32_t y = LevelTopRow(bounds, ClampPercentage(percentage));
    const int32_t left = bounds.left + kSideMargin;
    const int32_t right = bounds.right - kSideMargin;

    BarMeterLayout layout{};
    // With rows 0..104 and 45 %, y is 104 - 45 = 59, so the empty part is 4..58 and the level part
    // 59..104.
    layout.emptyPart = PanelRect{left, bounds.top + kTopMargin, right, y - 1};
    layout.levelPart = PanelRect{left, y, right, bounds.bottom};
    FormatPercentText(percentage, layout.percentText);
    layout.percentTextX = bounds.left + 2;
    layout.percentTextY = bounds.bottom - 16;
    layout.labelX = bounds.left + 4;
    layout.labelY = bounds.bottom - 12;
    return layout;
}

double ClampPercentage(double percentage) {
    // NaN fails every comparison, so only the negated form catches it together with the negative
    // values.
    if (!(percentage >= 0.0)) {
        return 0.0;
    }
    return percentage > 100.0 ? 100.0 : percentage;
}

void FormatPercentText(double percentage, char (&text)[kPercentTextCapacity]) {
    std::snprintf(text, sizeof text, "%d %%", TruncateToInt32(percentage));
}

bool HasArea(const PanelRect& rect) {
    return rect.right > rect.left && rect.bottom > rect.top;
}
