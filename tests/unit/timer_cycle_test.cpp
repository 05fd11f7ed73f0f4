#include "app/timer_cycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/output_transfer.h"
#include "platform/file_io.h"
#include "scratch_directory.h"

namespace {

std::string CaptionOf(const char* caption) {
    return caption == nullptr ? "-" : caption;
}

TEST(RunCaption, FollowsTheRunFlagOnlyWhenItChanged) {
    struct Step {
        int32_t running;
        const char* expected;  // "-": caption left alone
    };
    const Step steps[] = {
        {1, "Stop"},  // first tick after a working launch
        {1, "-"},    {0, "Run"}, {0, "-"}, {1, "Stop"},
    };
    CaptionState state;
    for (const Step& step : steps) {
        EXPECT_EQ(CaptionOf(NextRunCaption(state, step.running)), step.expected);
    }
}

TEST(RunCaption, FirstTickSetsRunAfterAFailedLaunch) {
    CaptionState state;
    EXPECT_EQ(CaptionOf(NextRunCaption(state, 0)), "Run");
    EXPECT_EQ(CaptionOf(NextRunCaption(state, 0)), "-");
}

// Simulates the tick loop: the count advances only while running; the flash decision runs
// on every tick with the status as it stands.
std::vector<CaptionFlash> RunTicks(CaptionState& state, int32_t& ticks, bool running, StatusCode status,
                                   int count) {
    std::vector<CaptionFlash> flashes;
    for (int i = 0; i < count; ++i) {
        if (running) {
            ++ticks;
        }
        flashes.push_back(NextCaptionFlash(state, ticks, status));
    }
    return flashes;
}

int CountOf(const std::vector<CaptionFlash>& flashes, CaptionFlash kind) {
    int count = 0;
    for (CaptionFlash f : flashes) {
        count += f == kind ? 1 : 0;
    }
    return count;
}

struct FlashCase {
    const char* name;
    bool running;
    int32_t startTicks;
    StatusCode status;
    int ticks;
    int toggles;
};

class CaptionFlashing : public testing::TestWithParam<FlashCase> {};

TEST_P(CaptionFlashing, TogglesAsTheRuleSays) {
    const FlashCase& c = GetParam();
    CaptionState state;
    int32_t ticks = c.startTicks;
    const std::vector<CaptionFlash> flashes = RunTicks(state, ticks, c.running, c.status, c.ticks);
    EXPECT_EQ(CountOf(flashes, CaptionFlash::Toggle), c.toggles);
    EXPECT_EQ(CountOf(flashes, CaptionFlash::Restore), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionFlashing,
    testing::Values(FlashCase{"illegalParameterEvery16thTick", true, 0, ERR_ILLEGAL_PARAMETER, 64, 4},
                    FlashCase{"notConsumedNeverFlashes", true, 0, ERR_OUTPUT_NOT_CONSUMED, 64, 0},
                    FlashCase{"noErrorNeverFlashes", true, 0, 0, 64, 0},
                    FlashCase{"stoppedAt32FlashesEveryTick", false, 32, ERR_UNKNOWN_COMMAND, 10, 10},
                    FlashCase{"stoppedAt33NeverFlashes", false, 33, ERR_UNKNOWN_COMMAND, 10, 0},
                    FlashCase{"systemErrorNumberFlashes", true, 0, 5, 32, 2}),
    [](const testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

TEST(CaptionFlashing, ClearedErrorRestoresAtTheNext16thTickOnce) {
    CaptionState state;
    int32_t ticks = 0;
    RunTicks(state, ticks, true, ERR_ILLEGAL_PARAMETER, 16);
    ASSERT_TRUE(state.isFlashing);
    const std::vector<CaptionFlash> flashes = RunTicks(state, ticks, true, 0, 32);
    EXPECT_EQ(flashes[15], CaptionFlash::Restore);
    EXPECT_EQ(CountOf(flashes, CaptionFlash::Restore), 1);
    EXPECT_EQ(CountOf(flashes, CaptionFlash::Toggle), 0);
    EXPECT_FALSE(state.isFlashing);
}

// The output side of a tick: counted and transferred only while the run flag is set.
TEST(OutputTick, CountsAndTransfersOnlyWhileRunning) {
    ScratchDirectory dir;
    settings = CaptureSettings{};
    const std::string output = dir.Path("audio.dat");
    const std::string temporary = dir.Path("audio.tmp");
    std::snprintf(settings.outputFileName, sizeof settings.outputFileName, "%s", output.c_str());
    std::snprintf(settings.tempFileName, sizeof settings.tempFileName, "%s", temporary.c_str());
    ASSERT_TRUE(decimatingBuffer.Init(4096, 2500.0, 1, 0.0, false, 2));
    outputCursor = 0;
    const double samples[] = {800.0, -800.0, 1600.0, -1600.0};
    ASSERT_EQ(decimatingBuffer.EnterSamples(samples, 2), 1);

    isRunning = 0;
    tickCount = 31;
    EXPECT_FALSE(RunOutputTick());
    EXPECT_EQ(tickCount, 31);
    EXPECT_FALSE(PathExists(temporary.c_str())) << "a stopped cycle transfers nothing";

    isRunning = 1;
    EXPECT_TRUE(RunOutputTick());
    EXPECT_EQ(tickCount, 32);
    EXPECT_TRUE(PathExists(temporary.c_str()));
    EXPECT_EQ(fileWriter.GetBytesWritten(), 2 * 2 * 2) << "two samples of two 16-bit values";

    fileWriter.CloseFile();
    std::destroy_at(&fileWriter);
    std::construct_at(&fileWriter);
    settings = CaptureSettings{};
    isRunning = 1;
    tickCount = 0;
}

}  // namespace
