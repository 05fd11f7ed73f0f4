#include "dsp/stage_chain.h"

#include <cstring>

void StageChain::Configure(const DecimatorStage* plan, int32_t stageCount, int32_t laneCount) {
    lanes = laneCount;
    activeStages = 0;
    for (int32_t s = 0; s < stageCount && s < kMaxDecimatorStages; ++s) {
        if (plan[s].ratio <= 1) continue;
        stages[activeStages++] = Stage{plan[s].ratio, 0, plan[s].coefficients};
    }
    for (double* window : windows) std::memset(window, 0, sizeof(double) * kHistoryFrames * kMaxLanes);
}

double* StageChain::InputFrames() { return windows[0] + kHistoryFrames * lanes; }

const double* StageChain::OutputFrames() const { return windows[activeStages] + kHistoryFrames * lanes; }

int32_t StageChain::StageRatio(int32_t index) const {
    return index >= 0 && index < activeStages ? stages[index].ratio : 1;
}

int32_t StageChain::Run(int32_t frameCount) {
    for (int32_t s = 0; s < activeStages && frameCount > 0; ++s) frameCount = RunStage(s, frameCount);
    return frameCount;
}

int32_t StageChain::RunStage(int32_t index, int32_t inputFrames) {
    Stage& stage = stages[index];
    double* window = windows[index];
    double* output = windows[index + 1] + kHistoryFrames * lanes;
    const double* coefficients = stage.coefficients;

    // The stage emits on the input that brings its counter to `ratio`; coefficient t weighs
    // the value taken t steps before that input, summed in tap order.
    int32_t produced = 0;
    for (int32_t i = stage.ratio - 1 - stage.counter; i < inputFrames; i += stage.ratio) {
        const double* newest = window + (kHistoryFrames + i) * lanes;
        for (int32_t lane = 0; lane < lanes; ++lane) {
            double sum = 0.0;
            for (int32_t t = 0; t < kFilterTaps; ++t) sum += newest[lane - t * lanes] * coefficients[t];
            output[produced * lanes + lane] = sum;
        }
        ++produced;
    }
    stage.counter = (stage.counter + inputFrames) % stage.ratio;
    std::memmove(window, window + inputFrames * lanes, sizeof(double) * kHistoryFrames * lanes);
    return produced;
}
