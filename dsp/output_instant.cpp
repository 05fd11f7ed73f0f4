/*
 * Folds the stages' ratios and filter delays into one line from output index to input index.
 */
#include "dsp/output_instant.h"

#include "dsp/decimator_stage.h"

OutputInstant OutputInstantOfStages(const int32_t* ratios, int32_t stageCount) {
    constexpr int64_t kDelay = (kFilterTaps - 1) / 2;
    OutputInstant instant;
    for (int32_t s = 0; s < stageCount; ++s) {
        const int64_t ratio = ratios[s];
        if (ratio <= 1) continue;
        // Scaled by the decimation before this stage: ratios 2, 3 give -11, then -11 + 2 * -10 =
        // -31.
        instant.firstInput += instant.decimation * (ratio - 1 - kDelay);
        instant.decimation *= ratio;
    }
    return instant;
}
