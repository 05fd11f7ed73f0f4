#pragma once

// The plain scalar form of the decimating and mixing paths, one value at a time: each channel
// has its own chain of stage records with ring delay lines walked from `newest`. The product's
// faster paths must reproduce its output bit for bit.

#include <cstdint>
#include <vector>

#include "dsp/decimation_planner.h"
#include "dsp/portable_sincos.h"

class ReferenceDecimator {
public:
    ReferenceDecimator(int32_t decimation, int32_t channelCount, bool complexMode, double inputRate,
                       double centerFrequency)
        : channels(channelCount), complex(complexMode), phaseStep((kTwoPi / inputRate) * centerFrequency) {
        const int32_t achieved = PlanDecimationStages(stages[0], kMaxDecimatorStages, decimation);
        PlanDecimationStages(stages[1], kMaxDecimatorStages, achieved);
    }

    // Returns the components stored for `count` input samples, in ring order.
    std::vector<double> Enter(const double* samples, int32_t count) {
        std::vector<double> stored;
        for (int32_t i = 0; i < count; ++i) {
            const SineCosine oscillator = complex ? PortableSinCos(phase) : SineCosine{0.0, 1.0};
            for (int32_t ch = 0; ch < channels; ++ch) {
                const double x = samples[i * channels + ch];
                ComplexValue value =
                    complex ? ComplexValue{x * oscillator.cosine, x * oscillator.sine} : ComplexValue{x, 0.0};
                if (!RunChain(stages[ch], value)) continue;
                stored.push_back(value.re);
                if (complex) stored.push_back(value.im);
            }
            if (complex) {
                phase += phaseStep;
                if (phase > kTwoPi) phase -= kTwoPi;
            }
        }
        return stored;
    }

private:
    static constexpr double kTwoPi = 6.283185307179586;

    // Passes `value` through one channel's chain; false when a stage keeps it.
    static bool RunChain(DecimatorStage* chain, ComplexValue& value) {
        for (int32_t s = 0; s < kMaxDecimatorStages; ++s) {
            DecimatorStage& stage = chain[s];
            if (stage.ratio <= 1) continue;
            stage.newest =
                stage.newest == stage.delayLine ? stage.delayLine + kFilterTaps - 1 : stage.newest - 1;
            *stage.newest = value;
            if (++stage.counter < stage.ratio) return false;
            stage.counter = 0;
            ComplexValue sum{0.0, 0.0};
            const ComplexValue* entry = stage.newest;
            for (int32_t t = 0; t < kFilterTaps; ++t) {
                sum.re += entry->re * stage.coefficients[t];
                sum.im += entry->im * stage.coefficients[t];
                entry = entry == stage.delayLine + kFilterTaps - 1 ? stage.delayLine : entry + 1;
            }
            value = sum;
        }
        return true;
    }

    DecimatorStage stages[2][kMaxDecimatorStages];
    int32_t channels;
    bool complex;
    double phaseStep;
    double phase = 0.0;
};
