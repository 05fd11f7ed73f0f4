#include "output/output_transfer.h"

#include "base/run_state.h"
#include "base/settings.h"
#include "base/sink_ledger.h"
#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/status_codes.h"
#include "platform/file_io.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRingSamples = 4096;

// The transfer's clock, set by each test.
int64_t fakeNowMs = 0;
int64_t FakeClockMs() {
    return fakeNowMs;
}

class OutputCountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        std::strcpy(settings.outputFileName, outputPath.c_str());
        std::strcpy(settings.tempFileName, dir.Path("audio.tmp").c_str());
        lastStatus = 0;
        std::destroy_at(&fileWriter);
        std::construct_at(&fileWriter);
        ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, 2));
        outputCursor = 0;
        handOffPending = false;
        isRunning = 1;
        transferClockMs = FakeClockMs;
        // A tick that finds this test's output name free ends any wait an earlier test left.
        fakeNowMs = 0;
        NoteTransferStopped();
        ResetStreamCounters();
    }

    void TearDown() override {
        fileWriter.CloseFile();
        settings = CaptureSettings{};
        lastStatus = 0;
    }

    void Enter(int32_t count) {
        const std::vector<double> values(static_cast<size_t>(count) * 2, 256.0);
        ASSERT_EQ(decimatingBuffer.EnterSamples(values.data(), count), 1);
    }

    // One tick of the cycle at `ms` on the transfer's clock.
    void TickAt(int64_t ms) {
        fakeNowMs = ms;
        ServiceOutputFile();
    }

    void ConsumerTakesTheFile() const { ASSERT_TRUE(RemoveFile(outputPath.c_str())); }

    ScratchDirectory dir;
    std::string outputPath = dir.Path("audio.dat");
};

// A consumer that never takes its file: the file fills to its maximum, the samples wait in the
// ring, and what the ring overwrites beyond its 4096 samples is lost, counted once per read that
// finds the gap.
TEST_F(OutputCountersTest, AStalledConsumerLosesWhatTheRingCannotHold) {
    settings.maxFileSize = 400;  // 100 samples of two 16-bit components
    WriteWholeFile(outputPath, {1});
    Enter(300);
    TickAt(0);
    EXPECT_EQ(ReadStreamCounters().samplesLost, 0);

    Enter(kRingSamples);  // 4396 entered, 100 taken: 4296 wait for a ring of 4096
    TickAt(100);
    EXPECT_EQ(ReadStreamCounters().samplesLost, 4396 - 100 - kRingSamples);
    EXPECT_EQ(streamCounters.lossEvents.load(), 1);
    TickAt(200);
    EXPECT_EQ(ReadStreamCounters().samplesLost, 200) << "nothing new was overwritten";
    EXPECT_EQ(streamCounters.lossEvents.load(), 1);

    Enter(1000);
    TickAt(300);
    EXPECT_EQ(ReadStreamCounters().samplesLost, 1200);
    EXPECT_EQ(streamCounters.lossEvents.load(), 2);
}

// Samples the ring overwrites while the user has stopped the transfer were given up on purpose:
// lost as "stopped", as the stop goes on, and no overflow.
TEST_F(OutputCountersTest, WhileTheTransferIsStoppedItsLossIsNoOverflow) {
    settings.minFileSize = 0;
    WriteWholeFile(outputPath, {1});
    Enter(10);
    TickAt(0);
    NoteTransferStopped();
    Enter(2 * kRingSamples);
    NoteTransferStopped();
    EXPECT_EQ(ReadStreamCounters().samplesLost, kRingSamples) << "counted while still stopped";
    TickAt(300);
    EXPECT_EQ(ReadStreamCounters().samplesLost, kRingSamples);
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::Stopped), kRingSamples);
    EXPECT_EQ(streamCounters.lossEvents.load(), 0);
    EXPECT_EQ(lastStatus, 0);
}

// Each rename to the output name counts; the consumer's wait runs from the rename to the tick
// that finds the name free, and only the longest is kept.
TEST_F(OutputCountersTest, HandOversAndTheLongestWaitForTheConsumer) {
    settings.minFileSize = 0;
    Enter(50);
    TickAt(1000);  // written and handed over at once: the output name was free
    const int64_t endedBefore = streamCounters.consumerWaitsEnded.load();
    EXPECT_EQ(streamCounters.filesHandedOver.load(), 1);
    Enter(50);
    TickAt(1100);
    TickAt(1250);
    EXPECT_EQ(streamCounters.longestConsumerWaitMs.load(), 250) << "a wait still going on counts";
    EXPECT_EQ(streamCounters.currentConsumerWaitMs.load(), 250);
    ConsumerTakesTheFile();
    TickAt(1400);  // finds the name free (400 ms after the rename), and hands the next file over
    EXPECT_EQ(streamCounters.longestConsumerWaitMs.load(), 400);
    EXPECT_EQ(streamCounters.lastConsumerWaitMs.load(), 400);
    EXPECT_EQ(streamCounters.consumerWaitsEnded.load(), endedBefore + 1);
    EXPECT_EQ(streamCounters.filesHandedOver.load(), 2);
    ConsumerTakesTheFile();
    TickAt(1500);
    EXPECT_EQ(streamCounters.longestConsumerWaitMs.load(), 400) << "a shorter wait leaves the longest";
    EXPECT_EQ(streamCounters.filesHandedOver.load(), 2);
    // A stopped transfer's ticks still see the consumer take its file.
    Enter(50);
    TickAt(1600);
    EXPECT_EQ(streamCounters.filesHandedOver.load(), 3);
    fakeNowMs = 2600;
    NoteTransferStopped();
    ConsumerTakesTheFile();
    fakeNowMs = 3100;
    NoteTransferStopped();
    EXPECT_EQ(streamCounters.longestConsumerWaitMs.load(), 1500);
}

// A station that only archives (/handoff=0) has no consumer: its ticks never look at the output
// name, so a file standing there (another program's) makes no wait and no "not consumed".
TEST_F(OutputCountersTest, WithTheHandOffSwitchedOffTheOutputNameIsNotLookedAt) {
    settings.handOff = 0;
    WriteWholeFile(outputPath, {1});
    for (int64_t ms = 0; ms <= 3000; ms += 100) {
        fakeNowMs = ms;
        NoteTransferStopped();
    }
    EXPECT_EQ(streamCounters.currentConsumerWaitMs.load(), 0);
    EXPECT_EQ(streamCounters.longestConsumerWaitMs.load(), 0);
    EXPECT_EQ(streamCounters.notConsumedMs.load(), 0);
    settings.handOff = 1;
    fakeNowMs = 3100;
    NoteTransferStopped();
    fakeNowMs = 3300;
    NoteTransferStopped();
    EXPECT_EQ(streamCounters.currentConsumerWaitMs.load(), 200) << "switched on, the name is timed again";
}

// "Not consumed" is all the time the output name stood taken, whoever's file stood there, from
// the tick that found it (or the hand-over) to the tick that found it free: the sum of the waits.
TEST_F(OutputCountersTest, NotConsumedIsAllTheTimeTheOutputNameStoodTaken) {
    settings.minFileSize = 0;
    settings.maxFileSize = 400;
    WriteWholeFile(outputPath, {1});
    Enter(200);
    TickAt(1000);
    ASSERT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    const int64_t endedBefore = streamCounters.consumerWaitsEnded.load();
    TickAt(1100);
    TickAt(1250);
    EXPECT_EQ(streamCounters.notConsumedMs.load(), 250);
    ConsumerTakesTheFile();
    TickAt(1300);  // hands the full file over; nothing could be written yet
    ASSERT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    EXPECT_EQ(streamCounters.notConsumedMs.load(), 300);
    EXPECT_EQ(streamCounters.lastConsumerWaitMs.load(), 300);
    TickAt(1400);  // a new file takes the waiting samples; the handed-over one still waits
    ASSERT_EQ(lastStatus, 0);
    TickAt(1500);
    ConsumerTakesTheFile();
    TickAt(1650);
    EXPECT_EQ(streamCounters.notConsumedMs.load(), 300 + 350);
    EXPECT_EQ(streamCounters.lastConsumerWaitMs.load(), 350);
    EXPECT_EQ(streamCounters.longestConsumerWaitMs.load(), 350);
    EXPECT_EQ(streamCounters.consumerWaitsEnded.load(), endedBefore + 2);
}

// The statuses whose cause has ended clear; the counters keep what happened.
struct StatusEndCase {
    const char* name;
    int64_t quietMs;  // ticks after the last loss, on the transfer's clock
    StatusCode expected;
};

class OverflowStatusEnd : public OutputCountersTest, public testing::WithParamInterface<StatusEndCase> {};

TEST_P(OverflowStatusEnd, ClearsAfterTenSecondsWithoutLoss) {
    settings.minFileSize = 0;
    settings.maxFileSize = 0;
    WriteWholeFile(outputPath, {1});  // files wait; with no size limit the samples still flow
    Enter(300);
    TickAt(0);
    Enter(2 * kRingSamples);
    TickAt(100);
    ASSERT_EQ(lastStatus, ERR_INPUT_OVERFLOW);
    const int64_t lost = ReadStreamCounters().samplesLost;
    for (int64_t at = 200; at <= 100 + GetParam().quietMs; at += 100) {
        Enter(10);
        TickAt(at);
    }
    EXPECT_EQ(lastStatus, GetParam().expected);
    EXPECT_EQ(ReadStreamCounters().samplesLost, lost) << "the counters keep the loss";
}

INSTANTIATE_TEST_SUITE_P(Output, OverflowStatusEnd,
                         testing::Values(StatusEndCase{"StillNewsAfterNineSeconds", 9900, ERR_INPUT_OVERFLOW},
                                         StatusEndCase{"GoneAfterTenSeconds", 10000, 0}),
                         [](const testing::TestParamInfo<StatusEndCase>& info) { return info.param.name; });

TEST_F(OutputCountersTest, AFreshLossKeepsTheOverflowStatus) {
    settings.minFileSize = 0;
    settings.maxFileSize = 400;
    WriteWholeFile(outputPath, {1});  // a stalled consumer: the ring keeps overflowing
    for (int64_t at = 0; at <= 30000; at += 100) {
        Enter(250);
        TickAt(at);
    }
    EXPECT_EQ(lastStatus, ERR_INPUT_OVERFLOW);
}

}  // namespace
