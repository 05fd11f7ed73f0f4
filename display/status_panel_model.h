#pragma once

#include <cstdint>

#include "display/status_panel_bars.h"
#include "display/status_panel_inputs.h"
#include "display/status_panel_text.h"

// One paint of the status panel, computed from its inputs; the drawing code only executes it.
struct StatusPanelPaint {
    PanelRect background;  // filled with the menu colour; the level-bar strip right of it is not
    int32_t lineX;
    int32_t lineY[kStatusLineCount];
    char lines[kStatusLineCount][kStatusLineCapacity];
    int32_t levelBarCount;  // level bars that need drawing this time
    LevelBarRequest levelBars[2];
    BarMeterRequest usageBar;  // drawn at every paint
};

// What the level bars were last drawn with. A bar is drawn again only when its peak
// changed or a full redraw is forced.
struct LevelBarMemory {
    double lastDrawnLevel[2];
    int32_t repaintBars;
};

StatusPanelPaint ComputeStatusPanel(const StatusPanelInputs& inputs, const LevelBarMemory& memory);

// After the paint: remember the levels drawn and clear the forced redraw.
void RecordStatusPanelPaint(const StatusPanelPaint& paint, LevelBarMemory& memory);
