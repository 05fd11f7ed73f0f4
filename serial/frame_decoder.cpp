#include "serial/frame_decoder.h"

#include <cmath>
#include <cstring>

#include "base/settings.h"
#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_arrivals.h"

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
constexpr int64_t kFrameBytes = 4;

// Keeps the 8192-entry staging array from overflowing whatever chunkSize holds.
constexpr int32_t kStagingGuard = kStagingCapacity - 2;

double ScaleComponent(int32_t value, bool signedMode) {
    return signedMode ? value * 16.0 - 32768.0 : value * 8.0;
}

// Unsigned: the largest value; signed: the largest magnitude. An unsigned component is never
// below zero, so both are the largest magnitude.
void TrackPeak(double component, double& peak) {
    const double magnitude = std::fabs(component);
    peak = magnitude > peak ? magnitude : peak;
}

// The staged count at which the next frame flushes the staging first.
int32_t FlushThreshold(int32_t chunkSize) {
    return chunkSize + 2 < kStagingGuard ? chunkSize + 2 : kStagingGuard;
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
        decoder.skippedPublished += decoder.unpublishedSkipped;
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

void StageValues(FrameDecoder& decoder, int32_t channel1, int32_t channel2, bool signedMode) {
    const double first = ScaleComponent(channel1, signedMode);
    const double second = ScaleComponent(channel2, signedMode);
    decoder.staging[decoder.stagedCount] = first;
    decoder.staging[decoder.stagedCount + 1] = second;
    decoder.stagedCount += 2;
    TrackPeak(first, decoder.runningPeak[0]);
    TrackPeak(second, decoder.runningPeak[1]);
}

void StageFrame(FrameDecoder& decoder) {
    const int32_t chunkSize = acquisitionState.chunkSize.load(std::memory_order_relaxed);
    if (decoder.stagedCount >= FlushThreshold(chunkSize)) {
        FlushStaged(decoder);
    }
    if (decoder.searching) {
        decoder.peakBeforeCandidate[0] = decoder.runningPeak[0];
        decoder.peakBeforeCandidate[1] = decoder.runningPeak[1];
        decoder.awaitingCheck = true;
    } else {
        KeepFrame(decoder);
    }
    StageValues(decoder, decoder.channel1Value, decoder.channel2Value, LoadSignedSamples() != 0);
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

// At the end of a search that began in step: a search that skipped s bytes lost (s + 1) / 4
// frames (a frame short of a byte leaves three bytes to skip, a stray byte one), and the frame
// just found is the first after them. Told where they went missing, so that the gap is placed
// at its frame rather than at the next read.
void TellFramesLost(const FrameDecoder& decoder) {
    if (decoder.searchAfterRestart) return;
    const int64_t skipped = decoder.skippedPublished + decoder.unpublishedSkipped - decoder.skippedAtLock;
    const int64_t lost = (skipped + 1) / kFrameBytes;
    if (lost == 0) return;
    NoteFramesLost(streamCounters.framesDecoded.load(std::memory_order_relaxed) + decoder.unpublishedFrames, lost);
}

// The byte where the candidate's successor should begin decides on the candidate.
void CheckCandidate(FrameDecoder& decoder, uint8_t b) {
    if (b == kSyncByte) {
        // A resync is the end of a search that began after the decoder had been in step: once
        // per stretch of the stream that had to be searched (stray or lost bytes, a reopened
        // line), however many candidates the search refused. The first lock after a launch is
        // not one.
        if (decoder.hasBeenInStep) {
            ++decoder.unpublishedResyncs;
            TellFramesLost(decoder);
        }
        decoder.skippedAtLock = decoder.skippedPublished + decoder.unpublishedSkipped;
        decoder.searchAfterRestart = false;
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

// In step, between frames, with no candidate pending: the place where every frame is decoded
// while the line is sound.
bool InStepBetweenFrames(const FrameDecoder& decoder) {
    return decoder.state == kIdle && !decoder.searching && !decoder.awaitingCheck;
}

// The staging's count and peaks held in registers through a run of frames: kept in the decoder,
// every staged double could be one of its peaks as far as the compiler knows, and each frame
// would wait for the last one's peaks to be stored and loaded again.
struct StagingInRegisters {
    int32_t count;
    double peaks[2];

    explicit StagingInRegisters(const FrameDecoder& decoder)
        : count(decoder.stagedCount), peaks{decoder.runningPeak[0], decoder.runningPeak[1]} {}

    void StoreTo(FrameDecoder& decoder) const {
        decoder.stagedCount = count;
        decoder.runningPeak[0] = peaks[0];
        decoder.runningPeak[1] = peaks[1];
    }
};

typedef uint32_t FourWords __attribute__((vector_size(16)));
typedef int32_t FourCodes __attribute__((vector_size(16)));
typedef double FourValues __attribute__((vector_size(32)));
typedef double TwoValues __attribute__((vector_size(16)));

TwoValues Magnitudes(TwoValues values) {
    return TwoValues{std::fabs(values[0]), std::fabs(values[1])};
}

// Four whole frames at once, each beginning with its sync: the same values and stores as one
// frame after another. Each channel's peak is kept in a pair of running maxima, which the
// caller folds into one (a maximum does not depend on the order it is taken in). The frames'
// bytes are read as little-endian words, as on every processor the program is built for.
template <bool SignedMode>
void StageFourFrames(const uint8_t* frames, double* staged, TwoValues& peaks1, TwoValues& peaks2) {
    FourWords words;
    std::memcpy(&words, frames, sizeof words);
    // Byte 1 with the low nibble of byte 3 above it, and byte 2 with the high nibble.
    // Codes of 12 bits: as signed 32-bit lanes they are the same numbers.
    const auto firstCodes = reinterpret_cast<FourCodes>(((words >> 8) & 0xFF) | ((words >> 16) & 0xF00));
    const auto secondCodes = reinterpret_cast<FourCodes>(((words >> 16) & 0xFF) | ((words >> 20) & 0xF00));
    FourValues firsts = __builtin_convertvector(firstCodes, FourValues);
    FourValues seconds = __builtin_convertvector(secondCodes, FourValues);
    firsts = SignedMode ? firsts * 16.0 - 32768.0 : firsts * 8.0;
    seconds = SignedMode ? seconds * 16.0 - 32768.0 : seconds * 8.0;
    for (int half = 0; half < 2; ++half) {
        const TwoValues firstValues = {firsts[2 * half], firsts[2 * half + 1]};
        const TwoValues secondValues = {seconds[2 * half], seconds[2 * half + 1]};
        const TwoValues frameA = __builtin_shufflevector(firstValues, secondValues, 0, 2);
        const TwoValues frameB = __builtin_shufflevector(firstValues, secondValues, 1, 3);
        std::memcpy(staged + 4 * half, &frameA, sizeof frameA);
        std::memcpy(staged + 4 * half + 2, &frameB, sizeof frameB);
        const TwoValues magnitudes1 = Magnitudes(firstValues);
        const TwoValues magnitudes2 = Magnitudes(secondValues);
        peaks1 = magnitudes1 > peaks1 ? magnitudes1 : peaks1;
        peaks2 = magnitudes2 > peaks2 ? magnitudes2 : peaks2;
    }
}

template <bool SignedMode>
uint32_t DecodeFramesInStepAs(FrameDecoder& decoder, const uint8_t* bytes, uint32_t count, int32_t flushAt) {
    StagingInRegisters staging(decoder);
    double* const staged = decoder.staging;
    uint32_t frames = 0;
    for (;;) {
        // Four frames at a time while all four are in step and none of them flushes first.
        TwoValues peaks1 = TwoValues{} + staging.peaks[0];
        TwoValues peaks2 = TwoValues{} + staging.peaks[1];
        for (; (frames + 4) * 4 <= count && staging.count + 6 < flushAt; frames += 4) {
            const uint8_t* four = bytes + frames * 4;
            if ((four[0] & four[4] & four[8] & four[12]) != kSyncByte) break;
            StageFourFrames<SignedMode>(four, staged + staging.count, peaks1, peaks2);
            staging.count += 8;
        }
        TrackPeak(peaks1[0], staging.peaks[0]);
        TrackPeak(peaks1[1], staging.peaks[0]);
        TrackPeak(peaks2[0], staging.peaks[1]);
        TrackPeak(peaks2[1], staging.peaks[1]);

        // Then one: the last few, the one that flushes, or the place where a sync is missing.
        if ((frames + 1) * 4 > count) break;
        const uint8_t* frame = bytes + frames * 4;
        if (frame[0] != kSyncByte) break;
        if (staging.count >= flushAt) {
            staging.StoreTo(decoder);
            FlushStaged(decoder);
            staging = StagingInRegisters(decoder);
        }
        const double first = ScaleComponent(frame[1] | ((frame[3] & 0x0F) << 8), SignedMode);
        const double second = ScaleComponent(frame[2] | ((frame[3] & 0xF0) << 4), SignedMode);
        staged[staging.count] = first;
        staged[staging.count + 1] = second;
        staging.count += 2;
        TrackPeak(first, staging.peaks[0]);
        TrackPeak(second, staging.peaks[1]);
        ++frames;
    }
    staging.StoreTo(decoder);
    return frames;
}

// Decodes the whole frames at `bytes` while each begins with its sync, as TakeByte would one
// byte at a time, and returns how many it decoded. The options are read once for the run: a
// change made meanwhile takes effect with the next call, as a change made during a frame would.
uint32_t DecodeFramesInStep(FrameDecoder& decoder, const uint8_t* bytes, uint32_t count) {
    const int32_t flushAt = FlushThreshold(acquisitionState.chunkSize.load(std::memory_order_relaxed));
    const uint32_t frames = LoadSignedSamples() != 0
                                ? DecodeFramesInStepAs<true>(decoder, bytes, count, flushAt)
                                : DecodeFramesInStepAs<false>(decoder, bytes, count, flushAt);
    if (frames > 0) {
        const uint8_t* last = bytes + (frames - 1) * 4;
        decoder.frameBytes[0] = last[1];
        decoder.frameBytes[1] = last[2];
        decoder.frameBytes[2] = last[3];
        decoder.channel1Value = last[1] | ((last[3] & 0x0F) << 8);
        decoder.channel2Value = last[2] | ((last[3] & 0xF0) << 4);
    }
    return frames;
}

// Out of step with no candidate pending, every byte up to the next 0xFF is passed over alone;
// returns how many bytes that is.
uint32_t SkipToSync(const uint8_t* bytes, uint32_t count) {
    const void* sync = std::memchr(bytes, kSyncByte, count);
    return sync != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(sync) - bytes) : count;
}

}  // namespace

void DecodeSerialBytes(const uint8_t* bytes, uint32_t count) {
    FrameDecoder& decoder = frameDecoder;
    uint32_t i = 0;
    while (i < count) {
        if (InStepBetweenFrames(decoder)) {
            const uint32_t frames = DecodeFramesInStep(decoder, bytes + i, count - i);
            i += frames * 4;
            decoder.unpublishedFrames += frames;
            // A short tail, or a place where a sync was due and none came: byte by byte.
            if (frames > 0) continue;
        } else if (decoder.state == kIdle && decoder.searching && !decoder.awaitingCheck) {
            const uint32_t skipped = SkipToSync(bytes + i, count - i);
            i += skipped;
            decoder.unpublishedSkipped += skipped;
            if (i == count) break;
        }
        TakeByte(decoder, bytes[i++]);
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
    frameDecoder.searchAfterRestart = true;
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
