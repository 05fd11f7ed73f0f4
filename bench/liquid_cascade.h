#pragma once

// The same cascade built from liquid-dsp's decimators (single precision): the baseline that the
// comparison benchmark measures the product against. Benchmark-only; the product never links it.

#include <complex>
#include <cstdint>
#include <vector>

#include <liquid/liquid.h>

#include "dsp/decimation_planner.h"

// One channel's chain of firdecim objects of type Decimator (firdecim_rrrf or firdecim_crcf),
// each stage fed block by block, its remainder kept for the next block.
template <typename Sample, typename Decimator, Decimator (*Create)(unsigned int, float*, unsigned int),
          int (*Destroy)(Decimator), int (*ExecuteBlock)(Decimator, Sample*, unsigned int, Sample*)>
class LiquidChain {
public:
    LiquidChain(const DecimatorStage* plan, int32_t maxBlock) {
        for (int32_t s = 0; s < kMaxDecimatorStages && plan[s].ratio > 1; ++s) {
            std::vector<float> taps(plan[s].coefficients, plan[s].coefficients + kFilterTaps);
            stages.push_back(Stage{Create(static_cast<unsigned int>(plan[s].ratio), taps.data(), kFilterTaps),
                                   static_cast<unsigned int>(plan[s].ratio), std::vector<Sample>(), 0});
            stages.back().pending.resize(static_cast<size_t>(maxBlock) + 3);
        }
        output.resize(static_cast<size_t>(maxBlock));
    }
    ~LiquidChain() {
        for (Stage& stage : stages)
            Destroy(stage.decimator);
    }
    LiquidChain(const LiquidChain&) = delete;
    LiquidChain& operator=(const LiquidChain&) = delete;

    // Runs `count` values through the chain; returns how many left it (at Output()).
    unsigned int Run(const Sample* input, unsigned int count) {
        const Sample* next = input;
        for (Stage& stage : stages) {
            Sample* pending = stage.pending.data();
            for (unsigned int i = 0; i < count; ++i)
                pending[stage.held + i] = next[i];
            const unsigned int available = stage.held + count;
            const unsigned int emitted = available / stage.ratio;
            ExecuteBlock(stage.decimator, pending, emitted, output.data());
            stage.held = available - emitted * stage.ratio;
            for (unsigned int i = 0; i < stage.held; ++i)
                pending[i] = pending[emitted * stage.ratio + i];
            next = output.data();
            count = emitted;
        }
        if (next != output.data()) {
            for (unsigned int i = 0; i < count; ++i)
                output[i] = next[i];
        }
        return count;
    }
    const Sample* Output() const { return output.data(); }

private:
    struct Stage {
        Decimator decimator;
        unsigned int ratio;
        std::vector<Sample> pending;
        unsigned int held;
    };
    std::vector<Stage> stages;
    std::vector<Sample> output;
};

using LiquidRealChain = LiquidChain<float, firdecim_rrrf, firdecim_rrrf_create, firdecim_rrrf_destroy,
                                    firdecim_rrrf_execute_block>;
using LiquidComplexChain = LiquidChain<liquid_float_complex, firdecim_crcf, firdecim_crcf_create,
                                       firdecim_crcf_destroy, firdecim_crcf_execute_block>;
