#pragma once

#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "health/health_text.h"
#include "output/status_codes.h"
#include "platform/clock_sync.h"

// What one metrics file tells: the stream's health, the status and the times, for a scraper
// that reads the Prometheus text exposition format (node_exporter's textfile collector).
struct MetricsValues {
    HealthSnapshot health;
    StatusCode status = 0;
    char portName[kPortNameLimit + 1] = "";
    int64_t startUnixMs = 0;
    // When the last frame was decoded, on the wall clock; unknown before the first one.
    bool lastFrameKnown = false;
    int64_t lastFrameUnixMs = 0;
    // When the latest decimated sample was taken, by the sample clock, and how far that time
    // may be off; unknown until the clock has dated a sample.
    bool latestSampleKnown = false;
    int64_t latestSampleUnixNs = 0;
    int64_t sampleTimeUncertaintyNs = 0;
    // Whether the system clock that dates the samples is synchronised; left out when the system
    // does not say.
    ClockSync clockSync = ClockSync::Unknown;
};

// Room for the text with the longest port name (every character escaped) and the largest
// values, terminator included.
inline constexpr size_t kMetricsTextSize = 32768;

// The exposition text: for each metric a HELP and a TYPE line, then its sample labelled with the
// port (a family split by cause has one sample per cause, labelled with it too: a sink's causes
// are always there, 0 until they lose a sample, so that a rate of each is defined). Counters end in _total, durations and times are in seconds, rates in hertz. A value
// that is not known (the rate while it is still measured, the time of a frame before the
// first, a sample's time before the sample clock has one) leaves its metric out rather than giving a made-up number. Numbers are written the
// same whatever the process's locale. Returns the length, or 0 when `capacity` is too small
// for the whole text: a cut text would be a file that lies.
size_t FormatMetricsText(const MetricsValues& values, char* text, size_t capacity);
