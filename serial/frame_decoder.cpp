#include "serial/frame_decoder.h"

#include "base/settings.h"
#include "base/stream_counters.h"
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

// Every byte delivered ends in one of these: a kept frame (four bytes), the skipped bytes, or the
// frame still being received or checked. So 4 * framesDecoded + bytesSkipped is the bytes
// delivered, less at most the bytes of that last frame.
void PublishCounts(FrameDecoder& decoder) {
    if (decoder.unpublishedFrames != 0) {
        streamCounters.framesDecoded.fetch_add(decoder.unpublishedFrames, std::memory_order_relaxed);
        decoder.unpublishedFrames = 0;
    }
    if (decoder.unpublishedSkipped != 0) {
        streamCounters.bytesSkipped.fetch_add(decoder.unpublishedSkipped, std::memory_order_relaxed);
        decoder.unpublishedSkipped = 0;
    }
    if (decoder.unpublishedResyncs != 0) {
        streamCounters.resyncs.fetch_add(decoder.unpublishedResyncs, std::memory_order_relaxed);
        decoder.unpublishedResyncs = 0;
    }
}

void KeepFrame(FrameDecoder& decoder) {
    ++decoder.unpublishedFrames;
    decoder.hasBeenInStep = true;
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
    if (decoder.searching) {
        decoder.peakBeforeCandidate[0] = decoder.runningPeak[0];
        decoder.peakBeforeCandidate[1] = decoder.runningPeak[1];
        decoder.awaitingCheck = true;
    } else {
        KeepFrame(decoder);
    }
    const bool signedMode = LoadSignedSamples() != 0;
    const int32_t values[2] = {decoder.channel1Value, decoder.channel2Value};
    for (int channel = 0; channel < 2; ++channel) {
        const double component = ScaleComponent(values[channel], signedMode);
        decoder.staging[decoder.stagedCount++] = component;
        TrackPeak(component, signedMode, decoder.runningPeak[channel]);
    }
}

// Takes back the candidate frame staged last. The flush before it never includes it: a
// flush comes with the next completed frame, after the candidate has been decided. Only its
// sync byte is counted as skipped here: the caller searches its other bytes again, or counts
// them as skipped too.
void DropCandidate(FrameDecoder& decoder) {
    ++decoder.unpublishedSkipped;
    decoder.stagedCount -= 2;
    decoder.runningPeak[0] = decoder.peakBeforeCandidate[0];
    decoder.runningPeak[1] = decoder.peakBeforeCandidate[1];
    decoder.awaitingCheck = false;
}

void TakeByte(FrameDecoder& decoder, uint8_t b);

// The byte where the candidate's successor should begin decides on the candidate.
void CheckCandidate(FrameDecoder& decoder, uint8_t b) {
    if (b == kSyncByte) {
        // A resync is the end of a search that began after the decoder had been in step: once
        // per stretch of the stream that had to be searched (stray or lost bytes, a reopened
        // line), however many candidates the search refused. The first lock after a launch is
        // not one.
        if (decoder.hasBeenInStep) ++decoder.unpublishedResyncs;
        KeepFrame(decoder);
        decoder.awaitingCheck = false;
        decoder.searching = false;
        decoder.state = kSyncSeen;
        return;
    }
    DropCandidate(decoder);
    // Search again from the byte after the refused sync. No candidate found among these
    // four bytes can complete its check within them, so this goes no deeper.
    const uint8_t again[4] = {decoder.frameBytes[0], decoder.frameBytes[1], decoder.frameBytes[2], b};
    for (const uint8_t byte : again) {
        TakeByte(decoder, byte);
    }
}

void TakeByte(FrameDecoder& decoder, uint8_t b) {
    switch (decoder.state) {
        case kIdle:
            if (decoder.awaitingCheck) {
                CheckCandidate(decoder, b);
            } else if (b == kSyncByte) {
                decoder.state = kSyncSeen;
            } else {
                // A sync was due here (or none has been found yet): the search is on.
                decoder.searching = true;
                ++decoder.unpublishedSkipped;
            }
            break;
        case kSyncSeen:
            decoder.frameBytes[0] = b;
            decoder.channel1Value = b;
            decoder.state = kChannel1LowSeen;
            break;
        case kChannel1LowSeen:
            decoder.frameBytes[1] = b;
            decoder.channel2Value = b;
            decoder.state = kChannel2LowSeen;
            break;
        default:
            decoder.frameBytes[2] = b;
            decoder.channel1Value |= (b & 0x0F) << 8;
            decoder.channel2Value |= (b & 0xF0) << 4;
            StageFrame(decoder);
            decoder.state = kIdle;
            break;
    }
}

// The bytes of a frame that will never be completed or checked: a candidate's four, or those
// taken of a frame cut short (the state counts them: the sync, then each low byte).
void SkipUnfinishedFrame(FrameDecoder& decoder) {
    if (decoder.awaitingCheck) {
        DropCandidate(decoder);
        decoder.unpublishedSkipped += 3;
    }
    decoder.unpublishedSkipped += decoder.state;
    decoder.state = kIdle;
}

}  // namespace

void DecodeSerialBytes(const uint8_t* bytes, uint32_t count) {
    FrameDecoder& decoder = frameDecoder;
    for (uint32_t i = 0; i < count; ++i) {
        TakeByte(decoder, bytes[i]);
    }
    PublishCounts(decoder);
    acquisitionState.peakLevel[0].store(decoder.runningPeak[0], std::memory_order_relaxed);
    acquisitionState.peakLevel[1].store(decoder.runningPeak[1], std::memory_order_relaxed);
}

void ResetFrameDecoder() {
    frameDecoder.state = kIdle;
    frameDecoder.stagedCount = 0;
    frameDecoder.channel1Value = 0;
    frameDecoder.channel2Value = 0;
    frameDecoder.searching = true;
    frameDecoder.awaitingCheck = false;
    frameDecoder.hasBeenInStep = false;
}

void RestartFrameSearch() {
    SkipUnfinishedFrame(frameDecoder);
    frameDecoder.searching = true;
    PublishCounts(frameDecoder);
}

void FlushStagedSamples() {
    if (frameDecoder.awaitingCheck) {
        DropCandidate(frameDecoder);
        frameDecoder.unpublishedSkipped += 3;
    }
    PublishCounts(frameDecoder);
    if (frameDecoder.stagedCount > 0) {
        FlushStaged(frameDecoder);
    }
}
