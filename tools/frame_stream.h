#pragma once

#include <cstdint>

// The longest a frame can get on the line: its four bytes and one stray byte.
inline constexpr int kMaxFrameBytes = 5;

// Faults injected into the byte stream to exercise resynchronisation.
struct LineFaults {
    int64_t strayEvery = 0;  // after every Nth frame, one extra byte that is not a sync
    int64_t loseEvery = 0;   // from every Nth frame, one byte is dropped (position rotates)
    uint8_t strayByte = 0x5A;
};

// Encodes frames (0xFF, channel 1 low, channel 2 low, both high nibbles) with the injected
// faults. Returns the number of bytes written to `out` for the frame numbered `frameIndex`
// (counted from 0).
// What EncodeFrame injects into the frames numbered 0 to frames - 1.
struct InjectedFaults {
    int64_t strayBytes = 0;  // extra bytes after a frame
    int64_t lostBytes = 0;   // bytes dropped from a frame, each from a different frame
};
InjectedFaults FaultsInjected(int64_t frames, const LineFaults& faults);

int EncodeFrame(const int32_t (&values)[2], int64_t frameIndex, const LineFaults& faults,
                uint8_t (&out)[kMaxFrameBytes]);
