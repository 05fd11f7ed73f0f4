/*
 * Tries each pair of /2 and /3 stage counts that fits the records, keeps the product nearest the
 * request, then writes those ratios and their filters into the freshly reset stages.
 */
#include "dsp/decimation_planner.h"

#include "dsp/filter_coefficients.h"

namespace {

void ResetStage(DecimatorStage& stage) {
    for (ComplexValue& entry : stage.delayLine) {
        entry.re = 0.0;
        entry.im = 0.0;
    }
    stage.ratio = 1;
    stage.counter = 0;
    // Points into this record's own delay line, so a plain copy of the record would still point at
    // the original.
    stage.newest = &stage.delayLine[0];
    stage.coefficients = decimateBy2Coefficients;
}

int64_t Distance(int64_t a, int64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

int32_t PlanDecimationStages(DecimatorStage* stages, int32_t stageCount, int32_t requestedFactor) {
    for (int32_t s = 0; s < stageCount; ++s)
        ResetStage(stages[s]);

    // 64-bit candidates: the distance to any 32-bit request cannot overflow.
    int64_t best = 1;
    // No stages matches best = 1, so a request of 1 or less leaves every ratio at 1.
    int32_t twos = 0;
    int32_t threes = 0;
    int64_t powerOfTwo = 1;
    for (int32_t i = 0; i <= stageCount; ++i, powerOfTwo *= 2) {
        int64_t candidate = powerOfTwo;
        for (int32_t j = 0; i + j <= stageCount; ++j, candidate *= 3) {
            // Strictly closer only: for a request of 5 with two stages, 6 (one /2, one /3) is met
            // before 4 and stays.
            if (Distance(candidate, requestedFactor) < Distance(best, requestedFactor)) {
                best = candidate;
                twos = i;
                threes = j;
            }
        }
    }

    int32_t achieved = 1;
    for (int32_t s = 0; s < stageCount; ++s) {
        if (s < twos) {
            stages[s].ratio = 2;
        } else if (s < twos + threes) {
            stages[s].ratio = 3;
            stages[s].coefficients = decimateBy3Coefficients;
        }
        achieved *= stages[s].ratio;
    }
    return achieved;
}
