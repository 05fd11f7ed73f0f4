#pragma once

#include <cstdint>

#include "dsp/decimator_stage.h"

// One chain of /2 and /3 FIR stages that carries all channels side by side: every value that
// travels it is a frame of `lanes` doubles (one per channel, or I and Q per channel), and each
// lane gets exactly the arithmetic of a chain of its own. Input is taken in blocks, and each
// stage runs over a whole block before the next one does, so each stage keeps its recent
// inputs in a flat window rather than a ring.
class StageChain {
public:
    static constexpr int32_t kBlockFrames = 256;
    static constexpr int32_t kMaxLanes = 4;

    // Takes the active stages of a plan (ratio above 1, in order) and starts from silence.
    void Configure(const DecimatorStage* plan, int32_t stageCount, int32_t lanes);

    // Room for kBlockFrames input frames of `lanes` doubles, to be filled before Run.
    double* InputFrames();

    // Runs the first `frameCount` (at most kBlockFrames) frames of InputFrames() through the
    // chain and returns how many frames came out of it; they are at OutputFrames().
    int32_t Run(int32_t frameCount);
    const double* OutputFrames() const;

    int32_t StageRatio(int32_t index) const;

private:
    // Inputs a stage keeps from one block to the next: all but the newest of its taps.
    static constexpr int32_t kHistoryFrames = kFilterTaps - 1;
    static constexpr int32_t kWindowDoubles = (kHistoryFrames + kBlockFrames) * kMaxLanes;

    struct Stage {
        int32_t ratio;
        int32_t counter;  // values taken since the stage last emitted
        const double* coefficients;
    };

    int32_t RunStage(int32_t index, int32_t inputFrames);

    int32_t lanes = 0;
    int32_t activeStages = 0;
    Stage stages[kMaxDecimatorStages] = {};
    // windows[s]: stage s's last kHistoryFrames inputs, oldest first, then the current block.
    // The window after the last active stage receives the chain's output.
    double windows[kMaxDecimatorStages + 1][kWindowDoubles] = {};
};
