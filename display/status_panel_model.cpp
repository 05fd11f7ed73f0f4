/*
 * Decides what one paint of the panel has to draw, and afterwards notes what was drawn.
 * ComputeStatusPanel only reads the memory; RecordStatusPanelPaint updates it and has to follow
 * the drawing, or a changed peak would count as shown before it is.
 */
#include "display/status_panel_model.h"

namespace {

constexpr int32_t kFirstLineY = 4;

}  // namespace

StatusPanelPaint ComputeStatusPanel(const StatusPanelInputs& inputs, const LevelBarMemory& memory) {
    StatusPanelPaint paint{};
    paint.background = PanelRect{inputs.clientArea.left, inputs.clientArea.top, LevelStripLeft(inputs),
                                 inputs.textArea.bottom};

    paint.lineX = inputs.textArea.left;
    for (int line = 0; line < kStatusLineCount; ++line) {
        paint.lineY[line] = kFirstLineY + line * inputs.lineSpacing;
    }
    FormatStatusLines(inputs, paint.lines);

    for (int32_t channel = 0; channel < kMaxLevelBars && channel < inputs.channelCount; ++channel) {
        const double level = inputs.peakLevel[channel];
        // A NaN peak differs from everything and is therefore drawn every time.
        if (level != memory.lastDrawnLevel[channel] || memory.repaintBars != 0) {
            // Requests are packed without gaps, so the index is not the channel: if only channel 1
            // changed, it sits at index 0.
            paint.levelBars[paint.levelBarCount++] = MakeLevelBar(inputs, channel, level);
        }
    }

    // This bar lies on the background, which is refilled at every paint, so it cannot be skipped
    // as a level bar can.
    paint.usageBar = MakeUsageBar(inputs);
    return paint;
}

void RecordStatusPanelPaint(const StatusPanelPaint& paint, LevelBarMemory& memory) {
    for (int32_t bar = 0; bar < paint.levelBarCount; ++bar) {
        memory.lastDrawnLevel[paint.levelBars[bar].channel] = paint.levelBars[bar].level;
    }
    memory.repaintBars = 0;
}
