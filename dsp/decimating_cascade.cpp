#include "dsp/sound_decimating_buffer.h"

#include <cstring>

#include "dsp/portable_sincos.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

int32_t BlockLength(int32_t remaining) {
    return remaining < StageChain::kBlockFrames ? remaining : StageChain::kBlockFrames;
}

typedef double Pair __attribute__((vector_size(16)));

// Frames of I and Q: each input value times cos and times sin of its sample's phase.
void MixOneChannel(const double* input, int32_t count, const double* cosines, const double* sines,
                   double* frames) {
    for (int32_t i = 0; i < count; ++i) {
        frames[2 * i] = input[i] * cosines[i];
        frames[2 * i + 1] = input[i] * sines[i];
    }
}

// The same for two channels, a sample's I and Q products side by side in one vector.
void MixTwoChannels(const double* input, int32_t count, const double* cosines, const double* sines,
                    double* frames) {
    for (int32_t i = 0; i < count; ++i) {
        const Pair turn = {cosines[i], sines[i]};
        const Pair first = turn * input[2 * i];
        const Pair second = turn * input[2 * i + 1];
        std::memcpy(frames + 4 * i, &first, sizeof first);
        std::memcpy(frames + 4 * i + 2, &second, sizeof second);
    }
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
        // The wrap is a choice rather than a branch: it comes every few samples, too irregularly
        // to be predicted.
        double phase = oscillatorPhase;
        for (int32_t i = 0; i < block; ++i) {
            blockPhases[i] = phase;
            const double next = phase + phaseStep;
            phase = next > kTwoPi ? next - kTwoPi : next;
        }
        oscillatorPhase = phase;
        PortableSinCosBlock(blockPhases, block, blockSines, blockCosines);

        // Both channels of a sample are mixed at the same phase: multiplied by e^(+j phase).
        const double* input = samples + static_cast<size_t>(done) * channels;
        if (channels == 2) {
            MixTwoChannels(input, block, blockCosines, blockSines, chain.InputFrames());
        } else {
            MixOneChannel(input, block, blockCosines, blockSines, chain.InputFrames());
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
