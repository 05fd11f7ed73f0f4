#pragma once

#include <cstdint>

#include "output/status_codes.h"

// The output side of one 100 ms tick, as both programs run it: observes the input rate, and
// while the run flag is set, counts the tick and moves the waiting samples into the temporary
// file, handing it over when it is due. True when it did (the window then repaints its panel).
bool RunOutputTick();

// What the window's 100 ms tick remembers between ticks about its captions.
struct CaptionState {
    int32_t shownRunState = -1;  // the run flag the Run/Stop caption last showed; -1: none yet
    bool isFlashing = false;     // the window caption was last flashed on
    // Every tick, running or stopped: the flash period. (The tick count the panel shows
    // stands still while stopped, and a period taken from it would flash on every tick.)
    uint32_t allTicks = 0;
};

// The Run/Stop caption to set when the run flag changed since the last tick, else null.
const char* NextRunCaption(CaptionState& state, int32_t running);

enum class CaptionFlash {
    Keep,     // leave the window caption as it is
    Toggle,   // flash it once more (an error stands)
    Restore,  // back to its normal look (the error has gone)
};

// Called on every tick. Every 16th tick (1.6 s), a standing error (other than "output file not
// consumed", and the news of a recovered temporary file) flashes the caption; once it has
// gone, the caption returns to normal.
CaptionFlash NextCaptionFlash(CaptionState& state, StatusCode status);
