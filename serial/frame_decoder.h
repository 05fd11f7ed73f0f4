#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int kStagingCapacity = 8192;

// Assembles serial frames (0xFF, ch1 low, ch2 low, both high nibbles) into staged
// two-component samples. Owned by whoever takes the port's bytes: the reader thread (velmar.exe),
// the 100 ms cycle (the Linux program).
//
// A value byte may be 0xFF too, so a 0xFF found while the decoder is out of step (at the
// start, and wherever a sync byte was due and something else came) is only a candidate: its
// frame is staged at once, but kept only when the byte four places after it, where the next
// frame's sync belongs, is 0xFF as well. Otherwise the frame is taken back and the search
// goes on from the byte after the candidate. In step, every fourth byte must be a sync.
struct FrameDecoder {
    int32_t state;
    int32_t stagedCount;
    int32_t channel1Value;
    int32_t channel2Value;
    double staging[kStagingCapacity];
    double runningPeak[2];
    bool searching;         // out of step: the next 0xFF starts a candidate frame
    bool awaitingCheck;     // the last staged frame is a candidate; the next byte decides
    uint8_t frameBytes[3];  // the current frame's value bytes, searched again if it is refused
    double peakBeforeCandidate[2];
    // Counts not yet added to streamCounters: kept in plain fields on the per-byte path, and
    // published once per call.
    bool hasBeenInStep;  // since the launch: finding step again from here on is a resync
    int64_t unpublishedFrames;
    int64_t unpublishedSkipped;
    int64_t unpublishedResyncs;
    // What a search skipped, to tell the frames lost with those bytes when it ends.
    int64_t skippedPublished;  // bytes skipped and published since the program began
    int64_t skippedAtLock;     // of them, those skipped when the decoder last found step
    bool searchAfterRestart;   // the line was reopened: the gap is the port's, not the bytes'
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
// Also puts the decoder out of step: the stream may have been joined anywhere.
void ResetFrameDecoder();
// Drops a partly received frame, and a candidate frame still unchecked, so that decoding
// searches for the frames again (after the line was reopened); staged samples and peaks are
// kept. The decoder's owner only.
void RestartFrameSearch();
// Enters every staged frame into decimatingBuffer, except a candidate still unchecked, and
// empties the staging. Only once the reader thread has stopped: it owns the decoder.
void FlushStagedSamples();
