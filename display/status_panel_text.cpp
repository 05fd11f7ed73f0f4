#include "display/status_panel_text.h"

#include <cinttypes>
#include <cstdio>

#include "base/truncate_to_int32.h"

namespace {

using Line = char[kStatusLineCapacity];

// A component with one decimal, truncated toward zero; a negative value keeps its sign
// also when its whole part is 0 (-0.51 reads -0.5).
void FormatChannelLine(Line& line, int channel, double component) {
    const int64_t tenths = TruncateToInt32(component * 10.0);
    const char* sign = tenths < 0 ? "-" : "";
    const int64_t magnitude = tenths < 0 ? -tenths : tenths;
    std::snprintf(line, sizeof line, "Chn%d: %s%" PRId64 ".%" PRId64 "  ", channel, sign, magnitude / 10,
                  magnitude % 10);
}

void FormatCountLine(Line& line, const StatusPanelInputs& inputs) {
    // Only the low 32 bits of the sample count are shown; once they read as 0 or less the
    // byte count takes the line.
    const auto samples = static_cast<int32_t>(static_cast<uint32_t>(inputs.totalSampleCount));
    if (samples > 0) {
        std::snprintf(line, sizeof line, "Samples: %d", samples);
    } else {
        std::snprintf(line, sizeof line, "%d byte rcvd", inputs.bytesReceived);
    }
}

}  // namespace

void FormatStatusLines(const StatusPanelInputs& inputs,
                       char (&lines)[kStatusLineCount][kStatusLineCapacity]) {
    const bool showsChannels = inputs.displayMode == 1;

    if (showsChannels) {
        FormatChannelLine(lines[0], 1, inputs.latestComponents[0]);
    } else {
        std::snprintf(lines[0], sizeof lines[0], "Timer: %d.%d sec", inputs.tickCount / 10,
                      inputs.tickCount % 10);
    }

    if (showsChannels && inputs.channelCount > 1) {
        FormatChannelLine(lines[1], 2, inputs.latestComponents[1]);
    } else {
        FormatCountLine(lines[1], inputs);
    }

    // 64-bit all the way: the temporary file may grow past 2 GiB.
    std::snprintf(lines[2], sizeof lines[2], "TempFile : %" PRId64 " kByte ", inputs.bytesWritten / 1024);

    std::snprintf(lines[3], sizeof lines[3], "%s", GetStatusText(inputs.lastStatus));
}
