#pragma once

#include <cstddef>
#include <cstdint>

// The information box's text never grows beyond this buffer, terminator included.
inline constexpr size_t kInfoTextSize = 1024;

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
    double decimatedRate;  // samples per second of channel 0
};

// The values as they stand now: the settings, this start's command line, the decimating
// buffer's configuration, and buildDate.
InfoTextValues CurrentInfoTextValues(const char* buildDate);

// Writes the text, lines ending in CR LF, always terminated and cut to the buffer; returns
// its length.
size_t BuildInfoText(const InfoTextValues& values, char (&text)[kInfoTextSize]);
