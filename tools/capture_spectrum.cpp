#include "tools/capture_spectrum.h"

#include <cmath>
#include <numbers>

#include <fftw3.h>

ChannelLevels MeasureLevels(const std::vector<double>& values) {
    ChannelLevels levels;
    if (values.empty()) {
        return levels;
    }
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (const double value : values) {
        levels.peak = std::fmax(levels.peak, std::fabs(value));
        sum += value;
        sumOfSquares += value * value;
    }
    const auto count = static_cast<double>(values.size());
    levels.mean = sum / count;
    levels.rms = std::sqrt(sumOfSquares / count);
    double deviationSquares = 0.0;
    for (const double value : values) {
        deviationSquares += (value - levels.mean) * (value - levels.mean);
    }
    levels.acRms = std::sqrt(deviationSquares / count);
    return levels;
}

AmplitudeSpectrum ComputeSpectrum(const std::vector<double>& values, double sampleRate) {
    AmplitudeSpectrum spectrum;
    const size_t count = values.size();
    if (count < 2 || !(sampleRate > 0.0)) {
        return spectrum;
    }
    const ChannelLevels levels = MeasureLevels(values);
    const size_t bins = count / 2 + 1;
    double* input = fftw_alloc_real(count);
    fftw_complex* output = fftw_alloc_complex(bins);
    if (input == nullptr || output == nullptr) {
        fftw_free(input);
        fftw_free(output);
        return spectrum;
    }
    const fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(count), input, output, FFTW_ESTIMATE);
    if (plan == nullptr) {
        fftw_free(input);
        fftw_free(output);
        return spectrum;
    }
    double windowSum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
        windowSum += window;
        input[i] = (values[i] - levels.mean) * window;
    }
    fftw_execute(plan);
    spectrum.binWidth = sampleRate / static_cast<double>(count);
    spectrum.amplitude.resize(bins);
    for (size_t k = 0; k < bins; ++k) {
        const double magnitude = std::hypot(output[k][0], output[k][1]);
        const bool isEdge = k == 0 || (count % 2 == 0 && k == bins - 1);
        spectrum.amplitude[k] = magnitude * (isEdge ? 1.0 : 2.0) / windowSum;
    }
    fftw_destroy_plan(plan);
    fftw_free(input);
    fftw_free(output);
    return spectrum;
}

std::optional<double> StrongestFrequency(const AmplitudeSpectrum& spectrum) {
    if (spectrum.amplitude.size() < 2) {
        return std::nullopt;
    }
    size_t strongest = 1;
    for (size_t k = 2; k < spectrum.amplitude.size(); ++k) {
        if (spectrum.amplitude[k] > spectrum.amplitude[strongest]) {
            strongest = k;
        }
    }
    return static_cast<double>(strongest) * spectrum.binWidth;
}
