/*
 * Feeds a partial frame to the global decoder under several settings, calls PrepareAcquisition,
 * and checks that the decoder is back at zero and the global ring is empty with the expected
 * layout and rate.
 */
#include "serial/acquisition_setup.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_decoder.h"

#include <gtest/gtest.h>

namespace {

// The program's acquisition and replay both start from here: a fresh decoder and the ring the
// settings ask for.
TEST(AcquisitionSetup, ResetsTheDecoderAndConfiguresTheRingFromTheSettings) {
    struct Case {
        int32_t decimation;
        double centerFrequency;
        int32_t components;
        double rate;
    };
    const Case cases[] = {
        {1, 0.0, 2, 2500.0},
        {6, 0.0, 2, 2500.0 / 6},
        {4, 300.0, 4, 625.0},
        {2, -5.0, 2, 1250.0},  // complex only above 0 Hz
    };
    for (const Case& c : cases) {
        settings = CaptureSettings{};
        settings.decimationFactor = c.decimation;
        settings.centerFrequency = c.centerFrequency;
        const uint8_t partialFrame[] = {0xFF, 0x12, 0x34};
        // These bytes go in before each case, so the zero state and zero staged count expected
        // below are checked on a decoder that has already taken input.
        DecodeSerialBytes(partialFrame, sizeof partialFrame);

        EXPECT_TRUE(PrepareAcquisition());

        EXPECT_EQ(frameDecoder.state, 0) << "decimation " << c.decimation;
        EXPECT_EQ(frameDecoder.stagedCount, 0);
        EXPECT_EQ(decimatingBuffer.GetBufferSizeInSamples(), 4096);
        EXPECT_EQ(decimatingBuffer.GetComponentsPerSample(), c.components);
        EXPECT_DOUBLE_EQ(decimatingBuffer.GetDecimatedSampleRate(0), c.rate);
        EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), 0);
    }
    // The settings are global: without this, a later test would inherit decimation 2 and centre -5
    // Hz.
    settings = CaptureSettings{};
}

}  // namespace
