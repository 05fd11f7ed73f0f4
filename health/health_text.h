#pragma once

#include <cstddef>
#include <cstdint>

#include "base/stream_counters.h"
#include "health/input_rate_estimator.h"
#include "health/sample_times.h"
#include "health/sink_figures.h"

// The stream's counters and the measured input rate as they stood at one moment.
struct HealthSnapshot {
    StreamCountValues counts;
    InputRateReading rate;
    double nominalDecimatedRate = 0.0;  // samples per second the settings make of 2500 frames
    LatestSample latest;                // the newest decimated sample and its time
    SinkFigures sinks;                  // the samples made, and what became of them in each sink
};

// Room for the block with the longest values (every counter at its largest), terminator included.
inline constexpr size_t kHealthBlockSize = 1536;

// The report of a snapshot: a heading and ten lines, each ending in `lineEnd`, cut to `capacity` (terminator
// included); returns the length written. The measured decimated rate follows from the measured
// input rate as the nominal one does from 2500.
size_t FormatHealthBlock(const HealthSnapshot& health, const char* lineEnd, char* text, size_t capacity);

// One line for a status display: the measured rate, the losses and the latest sample's time.
size_t FormatHealthStatusLine(const HealthSnapshot& health, char* text, size_t capacity);
