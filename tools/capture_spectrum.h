#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Level figures of one channel, on the program's scale.
struct ChannelLevels {
    double peak = 0.0;   // largest magnitude
    double mean = 0.0;   // the DC part
    double rms = 0.0;    // of the values as they are
    double acRms = 0.0;  // about the mean: the signal without its DC part
};

ChannelLevels MeasureLevels(const std::vector<double>& values);

// One-sided amplitude spectrum: amplitude[k] is at k * binWidth Hz, scaled so that a sine of
// amplitude A in the middle of a bin reads A. The mean is removed and a Hann window applied
// first, so the DC offset and the cut at both ends do not hide the tones.
struct AmplitudeSpectrum {
    double binWidth = 0.0;
    std::vector<double> amplitude;
};

AmplitudeSpectrum ComputeSpectrum(const std::vector<double>& values, double sampleRate);

// Frequency of the strongest bin above DC; none when the spectrum has no such bin.
std::optional<double> StrongestFrequency(const AmplitudeSpectrum& spectrum);
