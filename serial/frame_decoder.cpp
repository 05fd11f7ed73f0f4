#include "serial/frame_decoder.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"

FrameDecoder frameDecoder;
AcquisitionState acquisitionState;

namespace {

enum FrameState : int32_t {
    kIdle = 0,
    kSyncSeen = 1,
    kChannel1LowSeen = 2,
    kChannel2LowSeen = 3,
};

constexpr uint8_t kSyncByte = 0xFF;

// Keeps the 8192-entry staging array from overflowing whatever chunkSize holds.
constexpr int32_t kStagingGuard = kStagingCapacity - 2;

double ScaleComponent(int32_t value, bool signedMode) {
    return signedMode ? value * 16.0 - 32768.0 : value * 8.0;
}

// Unsigned: the largest value; signed: the largest magnitude.
void TrackPeak(double component, bool signedMode, double& peak) {
    if (!signedMode || component > 0.0) {
        if (component > peak) peak = component;
    } else if (-component > peak) {
        peak = -component;
    }
}

void FlushStaged(FrameDecoder& decoder) {
    decimatingBuffer.EnterSamples(decoder.staging, decoder.stagedCount / 2);
    decoder.stagedCount = 0;
    decoder.runningPeak[0] = 0.0;
    decoder.runningPeak[1] = 0.0;
}

void StageFrame(FrameDecoder& decoder) {
    const int32_t chunkSize = acquisitionState.chunkSize.load(std::memory_order_relaxed);
    if (decoder.stagedCount >= kStagingGuard || decoder.stagedCount >= chunkSize + 2) {
        FlushStaged(decoder);
    }
    const bool signedMode = LoadSignedSamples() != 0;
    const int32_t values[2] = {decoder.channel1Value, decoder.channel2Value};
    for (int channel = 0; channel < 2; ++channel) {
        const double component = ScaleComponent(values[channel], signedMode);
        decoder.staging[decoder.stagedCount++] = component;
        TrackPeak(component, signedMode, decoder.runningPeak[channel]);
    }
}

}  // namespace

void DecodeSerialBytes(const uint8_t* bytes, uint32_t count) {
    FrameDecoder& decoder = frameDecoder;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (decoder.state) {
            case kIdle:
                if (b == kSyncByte) decoder.state = kSyncSeen;
                break;
            case kSyncSeen:
                decoder.channel1Value = b;
                decoder.state = kChannel1LowSeen;
                break;
            case kChannel1LowSeen:
                decoder.channel2Value = b;
                decoder.state = kChannel2LowSeen;
                break;
            default:
                decoder.channel1Value |= (b & 0x0F) << 8;
                decoder.channel2Value |= (b & 0xF0) << 4;
                StageFrame(decoder);
                decoder.state = kIdle;
                break;
        }
    }
    acquisitionState.peakLevel[0].store(decoder.runningPeak[0], std::memory_order_relaxed);
    acquisitionState.peakLevel[1].store(decoder.runningPeak[1], std::memory_order_relaxed);
}

void ResetFrameDecoder() {
    frameDecoder.state = kIdle;
    frameDecoder.stagedCount = 0;
    frameDecoder.channel1Value = 0;
    frameDecoder.channel2Value = 0;
}

void RestartFrameSearch() {
    frameDecoder.state = kIdle;
}
