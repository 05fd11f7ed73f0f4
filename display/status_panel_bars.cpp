/*
 * Turns the panel's inputs into drawing requests for the level bars and the buffer-usage bar:
 * bounds, colours, percentage and label. The bars are placed from the right edge of the text area
 * leftwards, all measured from LevelStripLeft, so a change of channel count moves the usage bar
 * too.
 */
#include "display/status_panel_bars.h"

#include "base/truncate_to_int32.h"

namespace {

constexpr int32_t kLevelBarPitch = 16;
constexpr int32_t kLevelBarWidth = 15;
constexpr int32_t kUsageBarWidth = 17;
// A level is divided by 327.68 to give its percentage: 16384 shows as 50 %.
constexpr double kFullScale = 32768.0;
constexpr double kRedThreshold = 0.7 * 32767;

const char* LevelLabel(int32_t channelCount, int32_t channel) {
    if (channelCount <= 1) {
        return nullptr;
    }
    return channel == 0 ? "L" : "R";
}

}  // namespace

Colour LevelColour(double level) {
    return level > kRedThreshold ? kRed : kGreen;
}

double BufferUsagePercent(int32_t pendingSamples, int32_t capacity) {
    if (capacity <= 0) {
        return 0.0;
    }
    // Converting before the multiplication keeps a large sample count from overflowing 32 bits.
    return static_cast<double>(pendingSamples) * 100.0 / capacity;
}

Colour UsageColour(double usagePercent) {
    int32_t g = TruncateToInt32(2.55 * usagePercent);
    if (g < 0) {
        g = 0;
    }
    if (g > 255) {
        g = 255;
    }
    if (g < 127) {
        return MakeColour(127, 170, 255);
    }
    // With g in 127..255 green falls from 171 to 0 and never goes negative. At 75 % usage g is
    // 191, giving (191, 86, 64).
    return MakeColour(static_cast<uint32_t>(g), static_cast<uint32_t>(340 - 4 * g / 3),
                      static_cast<uint32_t>(255 - g));
}

int32_t LevelStripLeft(const StatusPanelInputs& inputs) {
    return inputs.textArea.right - kLevelBarPitch * inputs.channelCount;
}

LevelBarRequest MakeLevelBar(const StatusPanelInputs& inputs, int32_t channel, double level) {
    const PanelRect& area = inputs.textArea;
    // With a right edge of 300 and two channels the strip starts at 268, and the bars cover
    // 268..283 and 284..299, one column apart.
    const int32_t left = LevelStripLeft(inputs) + kLevelBarPitch * channel;
    return LevelBarRequest{
        channel,
        level,
        BarMeterRequest{PanelRect{left, area.top, left + kLevelBarWidth, area.bottom}, LevelColour(level),
                        kWhite, level / (kFullScale / 100.0), LevelLabel(inputs.channelCount, channel)},
    };
}

BarMeterRequest MakeUsageBar(const StatusPanelInputs& inputs) {
    const PanelRect& area = inputs.textArea;
    const double usage = BufferUsagePercent(inputs.pendingSamples, inputs.bufferCapacity);
    // In the same example the usage bar covers 250..267, which leaves one free column before the
    // strip.
    const int32_t left = LevelStripLeft(inputs) - kLevelBarPitch - 2;
    return BarMeterRequest{PanelRect{left, area.top, left + kUsageBarWidth, area.bottom}, UsageColour(usage),
                           kWhite, usage, "bu"};
}
