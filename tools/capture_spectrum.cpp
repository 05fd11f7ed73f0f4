/*
 * Measures the levels and the amplitude spectrum of one channel, given as real values or as I/Q
 * pairs. Both spectrum functions subtract the mean, apply the Hann window, run an FFTW transform
 * and divide by the window's sum. They fill the same AmplitudeSpectrum, with bins in rising
 * frequency, so StrongestFrequency serves both kinds. Too few values or a rate not above 0 give an
 * empty spectrum, which StrongestFrequency answers with no value. For a mixed-down I/Q channel,
 * InputFrequencyOfMixedDown then turns the frequency found into that of the input.
 */
#include "tools/capture_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <fftw3.h>

namespace {

// Dividing by count, not count - 1, gives the periodic form that suits a DFT: for 4 values the
// weights are 0, 0.5, 1, 0.5.
double HannWindow(size_t index, size_t count) {
    return 0.5 -
           0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(index) / static_cast<double>(count));
}

// What the window leaves of a constant 1, hence the divisor that undoes its loss: 2 for 4 values.
// For a single value it would be 0, but the spectrum functions return early below 2 values.
double WindowSum(size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        sum += HannWindow(i, count);
    }
    return sum;
}

}  // namespace

// No values leave all levels at 0. The values 3 and 5 give peak 5, mean 4, RMS about 4.12 (the
// root of 17) and AC RMS 1.
ChannelLevels MeasureLevels(const std::vector<double>& values) {
    ChannelLevels levels;
    if (values.empty()) {
        return levels;
    }
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (const double value : values) {
        // fmax passes over a NaN, so the peak stays a number while the sums, and the levels made
        // from them, become NaN.
        levels.peak = std::fmax(levels.peak, std::fabs(value));
        sum += value;
        sumOfSquares += value * value;
    }
    const auto count = static_cast<double>(values.size());
    levels.mean = sum / count;
    levels.rms = std::sqrt(sumOfSquares / count);
    double deviationSquares = 0.0;
    // A second pass, because the deviations need the finished mean.
    for (const double value : values) {
        deviationSquares += (value - levels.mean) * (value - levels.mean);
    }
    levels.acRms = std::sqrt(deviationSquares / count);
    return levels;
}

// Pairs the two vectors by index and ignores the tail of a longer one. The peak is that of the
// combined magnitude: I = 3 with Q = 4 counts as 5.
ChannelLevels MeasureComplexLevels(const std::vector<double>& inPhase,
                                   const std::vector<double>& quadrature) {
    ChannelLevels levels;
    const size_t count = std::min(inPhase.size(), quadrature.size());
    if (count == 0) {
        return levels;
    }
    std::complex<double> sum = 0.0;
    double sumOfSquares = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const std::complex<double> value(inPhase[i], quadrature[i]);
        levels.peak = std::fmax(levels.peak, std::abs(value));
        sum += value;
        // std::norm is the squared magnitude, 25 for 3 + 4j, so no root is taken here.
        sumOfSquares += std::norm(value);
    }
    const auto n = static_cast<double>(count);
    // Kept complex for the second pass: the magnitude stored in levels.mean has lost the direction
    // of the offset.
    const std::complex<double> mean = sum / n;
    levels.mean = std::abs(mean);
    levels.rms = std::sqrt(sumOfSquares / n);
    double deviationSquares = 0.0;
    for (size_t i = 0; i < count; ++i) {
        deviationSquares += std::norm(std::complex<double>(inPhase[i], quadrature[i]) - mean);
    }
    levels.acRms = std::sqrt(deviationSquares / n);
    return levels;
}

AmplitudeSpectrum ComputeSpectrum(const std::vector<double>& values, double sampleRate) {
    AmplitudeSpectrum spectrum;
    const size_t count = values.size();
    // Written as a negation so that a NaN rate is turned away too.
    if (count < 2 || !(sampleRate > 0.0)) {
        return spectrum;
    }
    const double mean = MeasureLevels(values).mean;
    // A real transform yields only the bins from 0 Hz up: 8 values give 5 bins, 7 values give 4.
    const size_t bins = count / 2 + 1;
    double* input = fftw_alloc_real(count);
    fftw_complex* output = fftw_alloc_complex(bins);
    // Planned before the input is filled, because planning with flags other than FFTW_ESTIMATE may
    // overwrite the arrays.
    const fftw_plan plan = input && output
                               ? fftw_plan_dft_r2c_1d(static_cast<int>(count), input, output, FFTW_ESTIMATE)
                               : nullptr;
    if (plan != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            input[i] = (values[i] - mean) * HannWindow(i, count);
        }
        fftw_execute(plan);
        const double windowSum = WindowSum(count);
        spectrum.binWidth = sampleRate / static_cast<double>(count);
        spectrum.amplitude.resize(bins);
        for (size_t k = 0; k < bins; ++k) {
            // Every bin but DC and Nyquist stands for its negative twin as well.
            const bool isEdge = k == 0 || (count % 2 == 0 && k == bins - 1);
            // A mid-bin sine of amplitude A puts A * windowSum / 2 into its bin, the other half
            // going to the negative twin; doubling and dividing by the sum gives A. With 8 values,
            // bins 0 and 4 are not doubled.
            spectrum.amplitude[k] = std::hypot(output[k][0], output[k][1]) * (isEdge ? 1.0 : 2.0) / windowSum;
        }
        fftw_destroy_plan(plan);
    }
    // Reached without a plan as well, so the buffers are released and the spectrum returned is
    // empty.
    fftw_free(input);
    fftw_free(output);
    return spectrum;
}

AmplitudeSpectrum ComputeComplexSpectrum(const std::vector<double>& inPhase,
                                         const std::vector<double>& quadrature, double sampleRate) {
    AmplitudeSpectrum spectrum;
    const size_t count = std::min(inPhase.size(), quadrature.size());
    if (count < 2 || !(sampleRate > 0.0)) {
        return spectrum;
    }
    std::complex<double> mean = 0.0;
    for (size_t i = 0; i < count; ++i) {
        mean += std::complex<double>(inPhase[i], quadrature[i]);
    }
    mean /= static_cast<double>(count);
    fftw_complex* data = fftw_alloc_complex(count);
    // Input and output are the same array, so the transform replaces the windowed values.
    const fftw_plan plan =
        data ? fftw_plan_dft_1d(static_cast<int>(count), data, data, FFTW_FORWARD, FFTW_ESTIMATE) : nullptr;
    if (plan != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            const double window = HannWindow(i, count);
            data[i][0] = (inPhase[i] - mean.real()) * window;
            data[i][1] = (quadrature[i] - mean.imag()) * window;
        }
        fftw_execute(plan);
        const double windowSum = WindowSum(count);
        const size_t negativeBins = count / 2;
        spectrum.binWidth = sampleRate / static_cast<double>(count);
        spectrum.firstFrequency = -static_cast<double>(negativeBins) * spectrum.binWidth;
        spectrum.amplitude.resize(count);
        for (size_t k = 0; k < count; ++k) {
            // FFTW puts the negative frequencies after the positive ones; this turns the order
            // round to start at the lowest. With 8 values at 800 Hz, k = 0 reads FFT bin 4 (-400
            // Hz) and k = 4 reads bin 0 (0 Hz). Adding count first keeps the unsigned difference
            // from wrapping.
            const size_t fftBin = (k + count - negativeBins) % count;
            // Not doubled: negative frequencies have bins of their own here, so a complex
            // exponential keeps its whole amplitude in one.
            spectrum.amplitude[k] = std::hypot(data[fftBin][0], data[fftBin][1]) / windowSum;
        }
        fftw_destroy_plan(plan);
    }
    fftw_free(data);
    return spectrum;
}

std::optional<double> StrongestFrequency(const AmplitudeSpectrum& spectrum) {
    if (spectrum.amplitude.empty() || !(spectrum.binWidth > 0.0)) {
        return std::nullopt;
    }
    // Bin 0 for a one-sided spectrum; with a first frequency of -400 Hz and 100 Hz bins it is bin
    // 4. Rounding absorbs small errors of the division.
    const size_t zeroBin = static_cast<size_t>(std::lround(-spectrum.firstFrequency / spectrum.binWidth));
    std::optional<size_t> strongest;
    for (size_t k = 0; k < spectrum.amplitude.size(); ++k) {
        // The strict comparison lets the lower frequency win a tie, so a spectrum of zeros yields
        // its first bin that is not at 0 Hz.
        if (k != zeroBin && (!strongest || spectrum.amplitude[k] > spectrum.amplitude[*strongest])) {
            strongest = k;
        }
    }
    if (!strongest) {
        return std::nullopt;
    }
    return spectrum.FrequencyOf(*strongest);
}

// With a centre of 10000 Hz, 1500 Hz in the spectrum came from 8500 Hz and -1500 Hz from 11500 Hz.
double InputFrequencyOfMixedDown(double spectrumFrequency, double centerFrequency) {
    return centerFrequency - spectrumFrequency;
}
