#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int kStagingCapacity = 8192;

// Assembles serial frames (0xFF, ch1 low, ch2 low, both high nibbles) into staged
// two-component samples. Owned by the reader thread.
struct FrameDecoder {
    int32_t state;
    int32_t stagedCount;
    int32_t channel1Value;
    int32_t channel2Value;
    double staging[kStagingCapacity];
    double runningPeak[2];
};

// Values shared between the reader thread and the window thread; every field is a single
// atomic value.
struct AcquisitionState {
    std::atomic<double> peakLevel[2]{0.0, 0.0};
    std::atomic<int32_t> chunkSize{2048};
    std::atomic<int32_t> dcRejectMode{1};
};

extern FrameDecoder frameDecoder;
extern AcquisitionState acquisitionState;

void DecodeSerialBytes(const uint8_t* bytes, uint32_t count);
void ResetFrameDecoder();
// Drops a partly received frame so that decoding starts again at the next sync byte (after
// the line was reopened); staged samples and peaks are kept. Reader thread only.
void RestartFrameSearch();
