#pragma once

#include <cstddef>
#include <cstdint>

#include "health/health_text.h"

// The information box's text never grows beyond this buffer, terminator included: the longest
// values the settings allow fit, with the serial port's line and the stream's block after them.
inline constexpr size_t kInfoTextSize = 3072;

// Everything the information box reports, as it stands when the box is opened.
struct InfoTextValues {
    const char* buildDate;    // "Mmm dd yyyy"
    const char* commandLine;  // this start's own command line
    int32_t channelCount;
    const char* outputFileName;
    int32_t minFileSize;
    int32_t maxFileSize;
    int32_t outputFormat;
    int32_t componentsPerSample;
    double decimatedRate;   // samples per second of channel 0
    const char* portState;  // the serial port's name and state, one line without its CR LF
    // The stream's counters and measured rate, in a block after the lines above.
    bool showHealth = false;
    HealthSnapshot health{};
};

// The values as they stand now: the settings, this start's command line, the decimating
// buffer's configuration, buildDate, the port's line (DescribePortState) and the stream's
// health.
InfoTextValues CurrentInfoTextValues(const char* buildDate, const char* portState);

// Writes the text, lines ending in CR LF, always terminated and cut to the buffer; returns
// its length.
size_t BuildInfoText(const InfoTextValues& values, char (&text)[kInfoTextSize]);
