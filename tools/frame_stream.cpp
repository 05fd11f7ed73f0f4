#include "tools/frame_stream.h"

namespace {

bool IsNth(int64_t frameIndex, int64_t every) {
    return every > 0 && (frameIndex + 1) % every == 0;
}

}  // namespace

InjectedFaults FaultsInjected(int64_t frames, const LineFaults& faults) {
    // Frame k carries a fault when (k + 1) is a multiple of its period.
    InjectedFaults injected;
    if (faults.strayEvery > 0) injected.strayBytes = frames / faults.strayEvery;
    if (faults.loseEvery > 0) injected.lostBytes = frames / faults.loseEvery;
    return injected;
}

int EncodeFrame(const int32_t (&values)[2], int64_t frameIndex, const LineFaults& faults,
                uint8_t (&out)[kMaxFrameBytes]) {
    const uint8_t frame[4] = {0xFF, static_cast<uint8_t>(values[0] & 0xFF),
                              static_cast<uint8_t>(values[1] & 0xFF),
                              static_cast<uint8_t>(((values[0] >> 8) & 0x0F) | ((values[1] >> 4) & 0xF0))};
    // The dropped position moves through all four bytes, sync included, over successive faults.
    const int dropped =
        IsNth(frameIndex, faults.loseEvery) ? static_cast<int>((frameIndex / faults.loseEvery) % 4) : -1;
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        if (i != dropped) out[length++] = frame[i];
    }
    if (IsNth(frameIndex, faults.strayEvery)) out[length++] = faults.strayByte;
    return length;
}
