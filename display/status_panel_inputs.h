#pragma once

#include <cstdint>

#include "base/run_state.h"
#include "output/status_codes.h"

// Everything one paint of the status panel shows, read once from its owners.
struct StatusPanelInputs {
    PanelRect clientArea;
    PanelRect textArea;
    int32_t lineSpacing;  // height of one text line in the panel font
    int32_t displayMode;
    int32_t channelCount;
    int32_t tickCount;
    double latestComponents[2];
    int64_t totalSampleCount;
    int32_t bytesReceived;
    int64_t bytesWritten;
    StatusCode lastStatus;
    double peakLevel[2];
    int32_t pendingSamples;
    int32_t bufferCapacity;
};
