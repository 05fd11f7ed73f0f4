#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Level figures of one channel, on the program's scale.
struct ChannelLevels {
    double peak = 0.0;   // largest magnitude
    double mean = 0.0;   // the DC part (its magnitude, for an I/Q channel)
    double rms = 0.0;    // of the values as they are
    double acRms = 0.0;  // about the mean: the signal without its DC part
};

ChannelLevels MeasureLevels(const std::vector<double>& values);
// An I/Q channel: magnitudes of the complex values I + jQ.
ChannelLevels MeasureComplexLevels(const std::vector<double>& inPhase, const std::vector<double>& quadrature);

// Amplitude spectrum: amplitude[k] is at FrequencyOf(k), scaled so that a sine (real input)
// or a complex exponential (I/Q input) of amplitude A in the middle of a bin reads A. The
// mean is removed and a Hann window applied first, so the DC offset and the cut at both
// ends do not hide the tones.
struct AmplitudeSpectrum {
    double firstFrequency = 0.0;
    double binWidth = 0.0;
    std::vector<double> amplitude;

    double FrequencyOf(size_t bin) const { return firstFrequency + binWidth * static_cast<double>(bin); }
};

// One-sided, from 0 Hz up to half the rate.
AmplitudeSpectrum ComputeSpectrum(const std::vector<double>& values, double sampleRate);
// Two-sided, from minus half the rate up, for I/Q values.
AmplitudeSpectrum ComputeComplexSpectrum(const std::vector<double>& inPhase,
                                         const std::vector<double>& quadrature, double sampleRate);

// Frequency of the strongest bin but the one at 0 Hz (which held the removed mean); none
// when the spectrum has no other bin.
std::optional<double> StrongestFrequency(const AmplitudeSpectrum& spectrum);

// The program's mix-down multiplies by e^(+j 2 pi fc t): it moves the input's component at
// -fc to 0 Hz and so mirrors the spectrum. An I/Q spectrum's frequency f came from the
// input frequency fc - f.
double InputFrequencyOfMixedDown(double spectrumFrequency, double centerFrequency);
