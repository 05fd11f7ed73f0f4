#pragma once

#include <cstdint>
#include <random>
#include <vector>

struct Tone {
    double frequency;  // Hz
    double amplitude;  // 12-bit counts, peak
};

// What one channel carries, in 12-bit counts.
struct ChannelSignal {
    double dc = 0.0;
    std::vector<Tone> tones;
    double noiseAmplitude = 0.0;  // standard deviation of Gaussian noise
};

// Produces the 12-bit value of each channel for frame n at a fixed frame rate. With signed
// coding the signal is zero-centred and sent as offset binary (value + 2048), the form the
// program's signed mode undoes; unsigned coding sends it as is. Values are clamped to 0..4095.
class FrameSignal {
public:
    FrameSignal(const ChannelSignal (&channels)[2], double frameRate, bool signedCoding, uint64_t seed);

    // Values of the next frame; frames come in order from frame 0.
    void NextFrame(int32_t (&values)[2]);

private:
    ChannelSignal channels[2];
    double frameRate;
    int32_t codingOffset;
    int64_t frameIndex = 0;
    std::mt19937_64 noiseSource[2];
    std::normal_distribution<double> gaussian{0.0, 1.0};
};
