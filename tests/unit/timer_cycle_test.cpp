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

// Runs the flash decision for count ticks with the status as it stands; returns the numbers
// (counted from 1 within this run) of the ticks that toggled the caption.
std::vector<int> ToggledTicks(CaptionState& state, StatusCode status, int count) {
    std::vector<int> toggled;
    for (int tick = 1; tick <= count; ++tick) {
        if (NextCaptionFlash(state, status) == CaptionFlash::Toggle) {
            toggled.push_back(tick);
        }
    }
    return toggled;
}

struct FlashCase {
    const char* name;
    StatusCode status;
    int ticks;
    std::vector<int> toggledTicks;
};

class CaptionFlashing : public testing::TestWithParam<FlashCase> {};

// Whether the cycle runs or not makes no difference: every tick counts towards the period.
TEST_P(CaptionFlashing, TogglesEvery16thTickWhileAnErrorStands) {
    const FlashCase& c = GetParam();
    CaptionState state;
    EXPECT_EQ(ToggledTicks(state, c.status, c.ticks), c.toggledTicks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionFlashing,
    testing::Values(FlashCase{"illegalParameter", ERR_ILLEGAL_PARAMETER, 64, {16, 32, 48, 64}},
                    FlashCase{"unknownCommand", ERR_UNKNOWN_COMMAND, 40, {16, 32}},
                    FlashCase{"notConsumedNeverFlashes", ERR_OUTPUT_NOT_CONSUMED, 64, {}},
                    // News that may stand for the whole run: no fault to flash for.
                    FlashCase{"recoveredLeftoverNeverFlashes", STATUS_LEFTOVER_RECOVERED, 64, {}},
                    FlashCase{"noErrorNeverFlashes", 0, 64, {}},
                    FlashCase{"systemErrorNumberFlashes", 5, 32, {16, 32}},
                    FlashCase{"fewerThan16Ticks", ERR_ILLEGAL_PARAMETER, 15, {}}),
    [](const testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

// Stopped with the panel's tick count at 32 (which then stands still), an error standing:
// the caption still toggles only every 16th tick, never on two ticks in a row.
TEST(CaptionFlashing, StoppedAtTickCount32TogglesOncePer16Ticks) {
    CaptionState state;
    ASSERT_EQ(ToggledTicks(state, ERR_ILLEGAL_PARAMETER, 32), (std::vector<int>{16, 32}));  // running
    const std::vector<int> stopped = ToggledTicks(state, ERR_ILLEGAL_PARAMETER, 64);
    EXPECT_EQ(stopped, (std::vector<int>{16, 32, 48, 64}));
    for (size_t i = 1; i < stopped.size(); ++i) {
        EXPECT_GE(stopped[i] - stopped[i - 1], 16);
    }
}

TEST(CaptionFlashing, ClearedErrorRestoresAtTheNext16thTickOnce) {
    CaptionState state;
    ToggledTicks(state, ERR_ILLEGAL_PARAMETER, 16);
    ASSERT_TRUE(state.isFlashing);
    std::vector<CaptionFlash> flashes;
    for (int tick = 0; tick < 32; ++tick) {
        flashes.push_back(NextCaptionFlash(state, 0));
    }
    for (int tick = 0; tick < 32; ++tick) {
        EXPECT_EQ(flashes[tick], tick == 15 ? CaptionFlash::Restore : CaptionFlash::Keep) << "tick " << tick;
    }
    EXPECT_FALSE(state.isFlashing);
}

// An error that comes up between two 16th ticks waits for the next one.
TEST(CaptionFlashing, AnErrorRaisedMidPeriodWaitsForThe16thTick) {
    CaptionState state;
    EXPECT_TRUE(ToggledTicks(state, 0, 10).empty());
    EXPECT_EQ(ToggledTicks(state, ERR_ILLEGAL_PARAMETER, 30), (std::vector<int>{6, 22}));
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
