/*
 * Carries blocks of frames through the active stages, each reading its own window and writing into
 * the next one's. Configure comes first; then each block is written to InputFrames, passed to Run
 * and collected from OutputFrames before the next Run. With no active stage, input and output are
 * the same frames.
 */
#include "dsp/stage_chain.h"

#include <cstring>

#include "dsp/stage_filter.h"

void StageChain::Configure(const DecimatorStage* plan, int32_t stageCount, int32_t laneCount) {
    lanes = laneCount;
    activeStages = 0;
    for (int32_t s = 0; s < stageCount && s < kMaxDecimatorStages; ++s) {
        if (plan[s].ratio <= 1) continue;
        stages[activeStages++] = Stage{plan[s].ratio, 0, plan[s].coefficients};
    }
    for (double* window : windows)
        std::memset(window, 0, sizeof(double) * kHistoryFrames * kMaxLanes);
}

double* StageChain::InputFrames() {
    return windows[0] + kHistoryFrames * lanes;
}

const double* StageChain::OutputFrames() const {
    return windows[activeStages] + kHistoryFrames * lanes;
}

int32_t StageChain::StageRatio(int32_t index) const {
    return index >= 0 && index < activeStages ? stages[index].ratio : 1;
}

int32_t StageChain::Run(int32_t frameCount) {
    for (int32_t s = 0; s < activeStages && frameCount > 0; ++s)
        frameCount = RunStage(s, frameCount);
    return frameCount;
}

int32_t StageChain::RunStage(int32_t index, int32_t inputFrames) {
    Stage& stage = stages[index];
    double* window = windows[index];
    double* output = windows[index + 1] + kHistoryFrames * lanes;

    // The stage emits on the input that brings its counter to `ratio`.
    const int32_t firstEmitting = stage.ratio - 1 - stage.counter;
    // With ratio 3, counter 1 and 10 frames, firstEmitting is 1 and (9 - 1) / 3 + 1 = 3 outputs
    // fall on frames 1, 4 and 7; the counter ends at 11 % 3 = 2.
    const int32_t emissions =
        firstEmitting < inputFrames ? (inputFrames - 1 - firstEmitting) / stage.ratio + 1 : 0;
    FilterStage(window + (kHistoryFrames + firstEmitting) * lanes, lanes, emissions, stage.ratio,
                stage.coefficients, output);
    stage.counter = (stage.counter + inputFrames) % stage.ratio;
    // Must follow the filtering, which still reads the old history. The ranges overlap when the
    // block is shorter than the history, hence memmove.
    std::memmove(window, window + inputFrames * lanes, sizeof(double) * kHistoryFrames * lanes);
    return emissions;
}
