#include "health/sample_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/event_notes.h"
#include "serial/frame_arrivals.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kFirstFrameNs = 10 * kSecond;
constexpr int64_t kUtcOffsetNs = 1'797'500'000 * kSecond;
constexpr double kPeriodNs = 1e9 / 2525.0;

// A line 1 % fast read every 20 ms, each frame there as soon as it is taken; the cycle's tick
// every 100 ms. `lostFrames` frames went by unread (a port away) before this stretch.
class Station {
public:
    Station() {
        ResetStreamCounters();
        ResetSampleTimes();
        FrameArrival stale;
        while (TakeFrameArrival(stale)) {
        }
        // Decimation by 6 (a /2 then a /3 stage): sample n stands for input frame 6 n - 31.
        EXPECT_TRUE(decimatingBuffer.Init(4096, 2500.0, 6, 0.0, false, 2));
        NoteLaunchFirstFrame(0);
        NoteStreamBreak();
        EventNotes none;
        TakeEventNotes(none);
    }

    void Run(int64_t fromNs, int64_t toNs, int64_t utcOffsetNs, int64_t lostFrames) {
        for (int64_t read = fromNs; read < toNs; read += 20 * kMs) {
            const int64_t taken = static_cast<int64_t>((read - kFirstFrameNs) / kPeriodNs) + 1;
            streamCounters.framesDecoded.store(taken - lostFrames);
            NoteFrameArrivalAt(ClockReading{read, read + utcOffsetNs});
            if ((read - fromNs) % (100 * kMs) == 80 * kMs) ObserveSampleTimes();
        }
        ObserveSampleTimes();
    }

    // When the frame that decimated sample n stands for was taken.
    static int64_t TrueUtcOfSample(int64_t n, int64_t utcOffsetNs, int64_t lostFrames) {
        return kFirstFrameNs + std::llround(static_cast<double>(6 * n - 31 + lostFrames) * kPeriodNs) +
               utcOffsetNs;
    }
};

void ExpectDated(int64_t n, int64_t truth, int64_t limitNs) {
    const SampleTime time = TimeOfOutputSample(n);
    ASSERT_TRUE(time.known) << "sample " << n;
    const int64_t error = time.utcNs - truth;
    EXPECT_LE(std::llabs(error), time.uncertaintyNs) << "sample " << n << ": " << error << " ns";
    EXPECT_LE(std::llabs(error), limitNs) << "sample " << n << ": " << error << " ns";
}

// A decimated sample is dated by the frame at the centre of its filters, through the fit of
// the frames' arrivals; a step of the system clock goes to the event log and moves the times,
// not the fit; after a port that was away, the frames are dated by their own arrivals, and the
// samples before it keep their times.
TEST(SampleTimes, DecimatedSamplesAreDatedThroughTheFiltersAcrossAStepAndAGap) {
    Station station;
    station.Run(kFirstFrameNs + 3 * kMs, kFirstFrameNs + 40 * kSecond, kUtcOffsetNs, 0);
    // Sample 10000 stands for frame 59969, taken 23.75 s in.
    ExpectDated(10000, Station::TrueUtcOfSample(10000, kUtcOffsetNs, 0), 1 * kMs);

    // Samples are numbered as the ring counts them, whatever it holds.
    double silence[2 * 600] = {};
    ASSERT_EQ(decimatingBuffer.EnterSamples(silence, 600), 1);
    const LatestSample latest = LatestSampleTime();
    EXPECT_EQ(latest.number, 99);
    EXPECT_TRUE(latest.time.known);

    // NTP steps the clock half a second ahead.
    const int64_t stepped = kUtcOffsetNs + 500 * kMs;
    station.Run(kFirstFrameNs + 40 * kSecond + 3 * kMs, kFirstFrameNs + 50 * kSecond, stepped, 0);
    EventNotes notes;
    TakeEventNotes(notes);
    ASSERT_EQ(notes.count, 1);
    EXPECT_EQ(std::string(notes.lines[0]), "System clock stepped by +0.500 s; sample times follow it");
    ExpectDated(10000, Station::TrueUtcOfSample(10000, stepped, 0), 1 * kMs);

    // The port away for 5 s: the frames taken meanwhile never arrive.
    const int64_t decodedBefore = streamCounters.framesDecoded.load();
    const int64_t backNs = kFirstFrameNs + 55 * kSecond + 3 * kMs;
    const int64_t lost = static_cast<int64_t>((backNs - kFirstFrameNs) / kPeriodNs) + 1 - decodedBefore - 50;
    NoteStreamBreak();
    station.Run(backNs, backNs + 5 * kSecond, stepped, lost);
    // The first sample standing wholly for a frame after the gap, and one a few seconds on.
    const int64_t firstAfter = (decodedBefore + 31) / 6 + 1;
    ExpectDated(firstAfter, Station::TrueUtcOfSample(firstAfter, stepped, lost), 1 * kMs);
    ExpectDated(firstAfter + 1500, Station::TrueUtcOfSample(firstAfter + 1500, stepped, lost), 1 * kMs);
    ExpectDated(10000, Station::TrueUtcOfSample(10000, stepped, 0), 1 * kMs);
}

// The breaks of the stream, named and placed among the decimated samples (sample n stands for
// frame 6 n - 31): each at the first sample standing for a frame after it, with the samples lost
// as the decoder counted them from the skipped bytes, or measured from the gap in time.
TEST(SampleTimes, StreamBreaksArePlacedAmongTheDecimatedSamples) {
    Station station;
    station.Run(kFirstFrameNs + 3 * kMs, kFirstFrameNs + 20 * kSecond, kUtcOffsetNs, 0);
    const int64_t firstRun = streamCounters.framesDecoded.load();

    // The port away for 3 s: the frames taken meanwhile (7575 of them) never arrive.
    const int64_t lostAway = 7575;
    NoteStreamBreak();
    station.Run(kFirstFrameNs + 23 * kSecond + 3 * kMs, kFirstFrameNs + 28 * kSecond, kUtcOffsetNs, lostAway);
    const int64_t secondRun = streamCounters.framesDecoded.load();

    // The decoder finds 10 frames lost with skipped bytes, 100 frames after the last read: the
    // break lies there, not at the next read.
    const int64_t afterSkip = secondRun + 100;
    NoteFramesLost(afterSkip, 10);
    station.Run(kFirstFrameNs + 28 * kSecond + 3 * kMs, kFirstFrameNs + 33 * kSecond, kUtcOffsetNs,
                lostAway + 10);
    const int64_t thirdRun = streamCounters.framesDecoded.load();

    // The line silent for 2 s (5050 frames).
    station.Run(kFirstFrameNs + 35 * kSecond + 3 * kMs, kFirstFrameNs + 40 * kSecond, kUtcOffsetNs,
                lostAway + 10 + 5050);

    // Hand-worked: the first sample whose frame 6 n - 31 is at or after the segment's first.
    auto firstSampleFrom = [](int64_t frame) { return (frame + 31 + 5) / 6; };
    OutputBreak breaks[8];
    ASSERT_EQ(StreamBreaksAmong(0, 20000, breaks, 8), 3);
    EXPECT_EQ(breaks[0].number, firstSampleFrom(firstRun));
    EXPECT_EQ(breaks[0].cause, ClockBreakCause::PortAway);
    EXPECT_NEAR(static_cast<double>(breaks[0].lostSamples), lostAway / 6.0, 1.0);
    EXPECT_EQ(breaks[1].number, firstSampleFrom(afterSkip));
    EXPECT_EQ(breaks[1].cause, ClockBreakCause::BytesSkipped);
    EXPECT_EQ(breaks[1].lostSamples, 2);
    EXPECT_EQ(breaks[2].number, firstSampleFrom(thirdRun));
    EXPECT_EQ(breaks[2].cause, ClockBreakCause::SilentLine);
    EXPECT_NEAR(static_cast<double>(breaks[2].lostSamples), 5050 / 6.0, 1.0);

    // Only the breaks after a range's first sample, up to its last.
    EXPECT_EQ(StreamBreaksAmong(0, breaks[0].number, breaks, 8), 0);
    ASSERT_EQ(StreamBreaksAmong(breaks[0].number, breaks[2].number - breaks[0].number, breaks, 8), 1);
    EXPECT_EQ(breaks[0].cause, ClockBreakCause::BytesSkipped);
    EXPECT_EQ(StreamBreaksAmong(0, 20000, breaks, 2), 2);
}

}  // namespace
