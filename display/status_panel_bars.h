#pragma once

#include <cstdint>

#include "display/colour.h"
#include "display/status_panel_inputs.h"

// The arguments of one bar meter drawing.
struct BarMeterRequest {
    PanelRect bounds;
    Colour fillColour;
    Colour emptyColour;
    double percentage;
    const char* label;  // nullptr: no label
};

// A channel's level bar, with the peak it shows (to be remembered as last drawn).
struct LevelBarRequest {
    int32_t channel;
    double level;
    BarMeterRequest meter;
};

// Peaks above 70 % of full scale are shown in red, all others in green.
Colour LevelColour(double level);

// Share of the decimated buffer waiting for the transfer, in percent; 0 (an empty bar)
// while the buffer has no capacity yet.
double BufferUsagePercent(int32_t pendingSamples, int32_t capacity);

// Light blue up to about half usage, then from (127, 171, 128) towards red at full usage.
Colour UsageColour(double usagePercent);

// Left edge of the strip of level bars at the right end of the text area.
int32_t LevelStripLeft(const StatusPanelInputs& inputs);

// The level bar of one channel, at the right edge of the text area.
LevelBarRequest MakeLevelBar(const StatusPanelInputs& inputs, int32_t channel, double level);

// The buffer-usage bar "bu", just left of the level bars.
BarMeterRequest MakeUsageBar(const StatusPanelInputs& inputs);
