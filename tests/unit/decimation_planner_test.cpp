/*
 * Checks how a requested decimation factor becomes a row of stages with ratio 2 or 3, and the
 * filter tables those stages point at. The table-driven test dirties the records, plans into them,
 * then inspects every record, including those the plan leaves idle. A second test shortens the
 * row, and the last one reads the coefficient tables without the planner.
 */
#include "dsp/decimation_planner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "dsp/filter_coefficients.h"

namespace {

// In each row achieved equals 2^twos * 3^threes, for example 2592 = 2^5 * 3^4.
struct PlanCase {
    int32_t requested;
    int32_t achieved;
    int32_t twos;
    int32_t threes;
};

// Records start out dirty so that the reset is visible.
void FillWithGarbage(DecimatorStage* stages) {
    // The size is fixed, so the caller must pass an array of kMaxDecimatorStages records.
    std::memset(static_cast<void*>(stages), 0x5A, sizeof(DecimatorStage) * kMaxDecimatorStages);
}

class PlannerTableTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlannerTableTest, PicksClosestReachableFactorAndLaysOutTwosThenThrees) {
    const PlanCase& c = GetParam();
    DecimatorStage stages[kMaxDecimatorStages];
    FillWithGarbage(stages);

    EXPECT_EQ(PlanDecimationStages(stages, kMaxDecimatorStages, c.requested), c.achieved);

    for (int32_t s = 0; s < kMaxDecimatorStages; ++s) {
        SCOPED_TRACE(s);
        // For a request of 100 (5 twos, 1 three), records 0 to 4 hold 2, record 5 holds 3 and the
        // rest hold 1.
        const int32_t expectedRatio = s < c.twos ? 2 : (s < c.twos + c.threes ? 3 : 1);
        EXPECT_EQ(stages[s].ratio, expectedRatio);
        // Idle records with ratio 1 are expected to point at the by-2 table, not at null.
        EXPECT_EQ(stages[s].coefficients,
                  expectedRatio == 3 ? decimateBy3Coefficients : decimateBy2Coefficients);
        EXPECT_EQ(stages[s].counter, 0);
        EXPECT_EQ(stages[s].newest, &stages[s].delayLine[0]);
        for (const ComplexValue& entry : stages[s].delayLine) {
            EXPECT_EQ(entry.re, 0.0);
            EXPECT_EQ(entry.im, 0.0);
        }
    }
}

// 5, 7 and 14 lie midway between two reachable factors; the expected winner is the one with more
// threes: 6 over 4, 6 over 8, 12 over 16. Requests below 1 give 1.
INSTANTIATE_TEST_SUITE_P(RequestedFactors, PlannerTableTest,
                         ::testing::Values(PlanCase{INT32_MIN, 1, 0, 0}, PlanCase{-7, 1, 0, 0},
                                           PlanCase{0, 1, 0, 0}, PlanCase{1, 1, 0, 0}, PlanCase{2, 2, 1, 0},
                                           PlanCase{3, 3, 0, 1}, PlanCase{5, 6, 1, 1}, PlanCase{7, 6, 1, 1},
                                           PlanCase{10, 9, 0, 2}, PlanCase{12, 12, 2, 1},
                                           PlanCase{14, 12, 2, 1}, PlanCase{15, 16, 4, 0},
                                           PlanCase{100, 96, 5, 1}, PlanCase{1000, 1024, 10, 0},
                                           PlanCase{2500, 2592, 5, 4}, PlanCase{4096, 4096, 12, 0},
                                           PlanCase{531441, 531441, 0, 12}, PlanCase{531442, 531441, 0, 12},
                                           PlanCase{INT32_MAX, 531441, 0, 12}));

TEST(PlannerTest, FewerRecordsLimitTheReachableFactors) {
    DecimatorStage stages[3];
    // 3 records reach at most 27; 100 becomes 27 (three stages of 3).
    EXPECT_EQ(PlanDecimationStages(stages, 3, 100), 27);
    EXPECT_EQ(stages[0].ratio, 3);
    EXPECT_EQ(stages[2].ratio, 3);
}

struct TableCase {
    const char* name;
    const double* coefficients;
    double sum;
};

TEST(FilterCoefficientsTest, TablesAreSymmetricWithTheirStatedSums) {
    const TableCase tables[] = {
        {"by 2", decimateBy2Coefficients, 1.0111483868389148},
        {"by 3", decimateBy3Coefficients, 0.9976432952798152},
    };
    for (const TableCase& table : tables) {
        SCOPED_TRACE(table.name);
        double sum = 0.0;
        for (int t = 0; t < kFilterTaps; ++t) {
            EXPECT_EQ(table.coefficients[t], table.coefficients[kFilterTaps - 1 - t]) << t;
            sum += table.coefficients[t];
        }
        // Adding in order rounds at each step, so a few units in the last place are tolerated.
        EXPECT_DOUBLE_EQ(sum, table.sum);
    }
    // Symmetry and sum would survive swapping mirrored pairs, so one entry per table is also
    // compared exactly.
    EXPECT_EQ(decimateBy2Coefficients[12], 0.339561154995869);
    EXPECT_EQ(decimateBy3Coefficients[0], -0.000286440582680371);
}

}  // namespace
