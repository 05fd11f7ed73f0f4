#pragma once

#include <cstdint>

#include "display/status_panel_bars.h"
#include "display/status_panel_inputs.h"
#include "display/status_panel_text.h"

inline constexpr int32_t kMaxLevelBars = 2;

// One paint of the status panel, computed from its inputs; the drawing code only executes it.
struct StatusPanelPaint {
    // Filled with the menu colour and clipping the lines; the level-bar strip right of it is
    // painted by the level bars only.
    PanelRect background;
    int32_t lineX;
    int32_t lineY[kStatusLineCount];
    char lines[kStatusLineCount][kStatusLineCapacity];
    int32_t levelBarCount;  // level bars that need drawing this time
    LevelBarRequest levelBars[kMaxLevelBars];
    BarMeterRequest usageBar;  // drawn at every paint
};

// What the level bars were last drawn with. A bar is drawn again only when its peak
// changed or a full redraw is forced.
struct LevelBarMemory {
    double lastDrawnLevel[kMaxLevelBars];
    int32_t repaintBars;
};

// At program start nothing has been drawn and the first paint draws every level bar.
inline constexpr LevelBarMemory kStartLevelBarMemory{{-1.0, -1.0}, 1};

StatusPanelPaint ComputeStatusPanel(const StatusPanelInputs& inputs, const LevelBarMemory& memory);

// After the paint: remember the levels drawn and clear the forced redraw.
void RecordStatusPanelPaint(const StatusPanelPaint& paint, LevelBarMemory& memory);
