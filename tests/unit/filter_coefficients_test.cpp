// The levels that the filters give, as the README states them for consumer authors: the gain
// at 0 Hz of a /2 and a /3 stage (the sum of its taps), and of the chain the planner lays out
// for common decimations (the product of its stages' sums), both from the tables and through
// the decimating buffer itself. The stated figures are written out here by hand, as they
// stand in the README: a change of the tables or the planner that moves them fails this test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/decimation_planner.h"
#include "dsp/filter_coefficients.h"
#include "dsp/sound_decimating_buffer.h"

namespace {

struct StatedGain {
    int32_t decimation;
    int32_t stagesOf2;
    int32_t stagesOf3;
    double gain;      // as the README gives it, six decimals
    double decibels;  // three decimals
};

// The README's table "Levels" (section "What the filters do to levels").
constexpr StatedGain kStated[] = {
    {2, 1, 0, 1.011148, 0.096},  {3, 0, 1, 0.997643, -0.020},   {6, 1, 1, 1.008765, 0.076},
    {96, 5, 1, 1.054508, 0.461}, {2592, 5, 4, 1.047070, 0.400},
};

double TapSum(const double* coefficients) {
    double sum = 0.0;
    for (int t = 0; t < kFilterTaps; ++t)
        sum += coefficients[t];
    return sum;
}

TEST(FilterGain, EachStageGainsTheSumOfItsTaps) {
    // Hand sum of the /2 table: twice taps 0 to 11 plus the centre tap,
    // 2 * 0.335793615921523 + 0.339561154995869.
    EXPECT_NEAR(TapSum(decimateBy2Coefficients), 1.011148386838915, 1e-14);
    EXPECT_NEAR(TapSum(decimateBy3Coefficients), 0.997643295279815, 1e-14);
}

TEST(FilterGain, TheProductOfThePlannedStagesIsTheStatedGain) {
    for (const StatedGain& stated : kStated) {
        SCOPED_TRACE(stated.decimation);
        DecimatorStage stages[kMaxDecimatorStages];
        ASSERT_EQ(PlanDecimationStages(stages, kMaxDecimatorStages, stated.decimation), stated.decimation);
        int32_t twos = 0;
        int32_t threes = 0;
        double gain = 1.0;
        for (const DecimatorStage& stage : stages) {
            if (stage.ratio == 1) continue;
            (stage.ratio == 2 ? twos : threes) += 1;
            gain *= TapSum(stage.coefficients);
        }
        EXPECT_EQ(twos, stated.stagesOf2);
        EXPECT_EQ(threes, stated.stagesOf3);
        EXPECT_NEAR(gain, stated.gain, 0.5e-6);
        EXPECT_NEAR(20.0 * std::log10(gain), stated.decibels, 0.5e-3);
    }
}

TEST(FilterGain, AConstantLeavesTheBufferScaledByTheStatedGain) {
    constexpr double kLevel = 1000.0;
    constexpr int32_t kBlock = 4096;
    const std::vector<double> input(kBlock, kLevel);
    std::vector<double> drained(kBlock);
    for (const StatedGain& stated : kStated) {
        SCOPED_TRACE(stated.decimation);
        auto buffer = std::make_unique<CSoundDecimatingBuffer>();
        ASSERT_TRUE(buffer->Init(kBlock, 2500.0, stated.decimation, 0.0, false, 1));
        // Long enough for every stage's 25 taps to fill with the constant (at most 25 of the
        // stage's inputs each, so fewer than 2 * 25 * decimation inputs in all).
        const int64_t inputs = 2 * 25 * static_cast<int64_t>(stated.decimation) + kBlock;
        int64_t cursor = 0;
        double last = 0.0;
        for (int64_t done = 0; done < inputs; done += kBlock) {
            ASSERT_EQ(buffer->EnterSamples(input.data(), kBlock), 1);
            const int32_t taken = buffer->ReadSamples(kBlock, cursor, drained.data());
            if (taken > 0) last = drained[static_cast<size_t>(taken - 1)];
        }
        EXPECT_NEAR(last / kLevel, stated.gain, 0.5e-6);
    }
}

}  // namespace
