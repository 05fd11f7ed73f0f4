/*
 * Computes each channel's value as its dc plus its sine tones and optional Gaussian noise, then
 * codes it into the 12-bit range. Successive calls advance one shared frame index, so frames
 * cannot be skipped or repeated.
 */
#include "tools/frame_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

FrameSignal::FrameSignal(const ChannelSignal (&channels)[2], double frameRate, bool signedCoding,
                         uint64_t seed)
    : channels{channels[0], channels[1]},
      frameRate(frameRate),
      codingOffset(signedCoding ? 2048 : 0),
      // Each channel has a stream of its own so that one channel's settings never change the
      // other's noise.
      noiseSource{std::mt19937_64(seed), std::mt19937_64(seed ^ 0x9E3779B97F4A7C15ull)} {}

void FrameSignal::NextFrame(int32_t (&values)[2]) {
    // Derived from the index rather than summed up, so rounding errors do not build up over a long
    // run.
    const double t = static_cast<double>(frameIndex) / frameRate;
    for (int channel = 0; channel < 2; ++channel) {
        const ChannelSignal& signal = channels[channel];
        double level = signal.dc;
        for (const Tone& tone : signal.tones) {
            level += tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.frequency * t);
        }
        if (signal.noiseAmplitude > 0.0) level += signal.noiseAmplitude * gaussian(noiseSource[channel]);
        // Signed coding turns -100 into 1948, and 2100 into 4148, which is clamped to 4095.
        // Clamping comes before the cast because converting a double outside the int32_t range is
        // undefined.
        const double coded = std::round(level) + codingOffset;
        values[channel] = static_cast<int32_t>(std::clamp(coded, 0.0, 4095.0));
    }
    ++frameIndex;
}
