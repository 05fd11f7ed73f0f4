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
        double* frame = chain.InputFrames();
        const double* input = samples + static_cast<size_t>(done) * channels;
        for (int32_t i = 0; i < block; ++i) {
            // Both channels of a sample are mixed at the same phase: multiplied by e^(+j phase).
            const SineCosine oscillator = PortableSinCos(oscillatorPhase);
            for (int32_t ch = 0; ch < channels; ++ch) {
                *frame++ = *input * oscillator.cosine;
                *frame++ = *input++ * oscillator.sine;
            }
            oscillatorPhase += phaseStep;
            if (oscillatorPhase > kTwoPi) oscillatorPhase -= kTwoPi;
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
