/*
 * Readies frame decoding and decimation for a new stream.
 */
#include "serial/acquisition_setup.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_decoder.h"

bool PrepareAcquisition() {
    // Staged samples are dropped here without entering decimatingBuffer.
    ResetFrameDecoder();
    // Read once, so the frequency and the complex flag agree.
    const double centerFrequency = settings.centerFrequency;
    return decimatingBuffer.Init(kRingSamples, kInputRate, settings.decimationFactor, centerFrequency,
                                 centerFrequency > 0.0, kInputChannels);
}
