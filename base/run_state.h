#pragma once

#include <cstdint>

#include "base/settings.h"

// A rectangle in client coordinates (right and bottom excluded), as the window lays it out.
struct PanelRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// State of the program's timer cycle, owned by the thread that runs it and read by the
// status panel.
extern int32_t isRunning;   // the timer cycle transfers samples while set
extern int32_t tickCount;   // ticks that found isRunning set, shown as tenths of seconds
extern PanelRect textArea;  // the status panel above the buttons

// This start's own command line, set once at entry: parsed at creation, sent to a running
// instance, shown by the information box. A forwarded command line never replaces it.
extern char commandLineText[kCommandLineLimit + 1];
