/*
 * Copies the program's shared state into one StatusPanelInputs, so that the formatting and layout
 * that follow work on values that no longer change. No lock spans the reads, so two fields may
 * stem from slightly different moments.
 */
#include "display/status_panel_gather.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/output_transfer.h"
#include "output/status_codes.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

StatusPanelInputs GatherStatusPanelInputs(const PanelRect& clientArea, int32_t lineSpacing) {
    StatusPanelInputs inputs{};
    inputs.clientArea = clientArea;
    // Unlike clientArea this is shared state and not a parameter.
    inputs.textArea = textArea;
    inputs.lineSpacing = lineSpacing;
    inputs.displayMode = settings.displayMode;
    inputs.channelCount = settings.channelCount;
    inputs.tickCount = tickCount;
    inputs.latestComponents[0] = latestComponents[0];
    inputs.latestComponents[1] = latestComponents[1];
    inputs.totalSampleCount = decimatingBuffer.GetTotalSampleCount();
    inputs.bytesReceived = bytesReceived.load();
    inputs.bytesWritten = fileWriter.GetBytesWritten();
    inputs.lastStatus = lastStatus;
    // Both peaks are copied whatever the channel count; the users of the copy stop at channelCount
    // themselves.
    inputs.peakLevel[0] = acquisitionState.peakLevel[0].load();
    inputs.peakLevel[1] = acquisitionState.peakLevel[1].load();
    inputs.pendingSamples = pendingSamples;
    inputs.bufferCapacity = decimatingBuffer.GetBufferSizeInSamples();
    return inputs;
}
