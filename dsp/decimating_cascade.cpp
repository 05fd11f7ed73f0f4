#include "dsp/sound_decimating_buffer.h"

#include <cstring>

#include "dsp/portable_sincos.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

int32_t BlockLength(int32_t remaining) {
    return remaining < StageChain::kBlockFrames ? remaining : StageChain::kBlockFrames;
}

}  // namespace

void CSoundDecimatingBuffer::EnterDecimating(const double* samples, int32_t count, int32_t& writeIndex) {
    // In real mode an input sample already is a frame of the chain: one double per channel.
    for (int32_t done = 0; done < count;) {
        const int32_t block = BlockLength(count - done);
        std::memcpy(chain.InputFrames(), samples + static_cast<size_t>(done) * channels,
                    sizeof(double) * static_cast<size_t>(block) * channels);
        StoreFrames(chain.OutputFrames(), chain.Run(block), writeIndex);
        done += block;
    }
}

void CSoundDecimatingBuffer::EnterMixing(const double* samples, int32_t count, int32_t& writeIndex) {
    const double phaseStep = (kTwoPi / inputSampleRate) * centerFrequency;
    for (int32_t done = 0; done < count;) {
        const int32_t block = BlockLength(count - done);
        // The phase recurrence runs first, one sample after another; the oscillator's values for
        // the whole block then come several at a time.
        for (int32_t i = 0; i < block; ++i) {
            blockPhases[i] = oscillatorPhase;
            oscillatorPhase += phaseStep;
            if (oscillatorPhase > kTwoPi) oscillatorPhase -= kTwoPi;
        }
        PortableSinCosBlock(blockPhases, block, blockSines, blockCosines);

        // Both channels of a sample are mixed at the same phase: multiplied by e^(+j phase).
        double* frame = chain.InputFrames();
        const double* input = samples + static_cast<size_t>(done) * channels;
        for (int32_t i = 0; i < block; ++i) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                *frame++ = *input * blockCosines[i];
                *frame++ = *input++ * blockSines[i];
            }
        }
        StoreFrames(chain.OutputFrames(), chain.Run(block), writeIndex);
        done += block;
    }
}

double CSoundDecimatingBuffer::GetDecimatedSampleRate(int32_t channel) const {
    if (channel < 0 || channel > 1) return 0.0;
    double rate = inputSampleRate;
    for (int32_t s = 0; s < kMaxDecimatorStages; ++s) {
        const int32_t ratio = chain.StageRatio(s);
        if (ratio > 1) rate /= ratio;
    }
    return rate;
}
