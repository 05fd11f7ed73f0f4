/*
 * Writes a decoded capture as two text files of space-separated columns, one row per sample or per
 * frequency bin. WritePlotData runs the waveform writer first and the spectrum writer second. Both
 * open their file through Create and end through Finish, so a failed write is not noticed row by
 * row but once, at closing. The reason for a failure travels back in the caller's error string.
 */
#include "tools/capture_plot_data.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Far below the 12-bit input's noise floor: keeps empty bins off minus infinity.
constexpr double kFloorAmplitude = 1e-3;

// An amplitude of 32768 gives 0 dB, 16384 about -6.02 dB, and zero is lifted to the floor, about
// -150.3 dB.
double ToDecibelsFullScale(double amplitude) {
    return 20.0 * std::log10(std::max(amplitude, kFloorAmplitude) / 32768.0);
}

// The error flag has to be read before fclose, after which the stream may no longer be used.
// fclose writes out what is still buffered, so a full disk may show only there; it runs even when
// an earlier write has failed.
bool Finish(FILE* file, const std::string& path, std::string& error) {
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

FILE* Create(const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
    }
    return file;
}

bool WriteWave(const std::string& path, const std::vector<std::vector<double>>& components, double sampleRate,
               size_t stretchSamples, std::string& error) {
    FILE* file = Create(path, error);
    if (file == nullptr) {
        return false;
    }
    // The first component sets the number of rows for all columns, so the others must be at least
    // as long.
    const size_t total = components.empty() ? 0 : components[0].size();
    const size_t length = std::min(stretchSamples, total);
    // Centres the stretch: 200 of 1000 samples are rows 400 to 599. The index stays that of the
    // whole capture, so the times count from its start, not from the stretch's.
    const size_t first = (total - length) / 2;
    for (size_t i = first; i < first + length; ++i) {
        std::fprintf(file, "%.6f", static_cast<double>(i) / sampleRate);
        for (const auto& component : components) {
            std::fprintf(file, " %.2f", component[i]);
        }
        std::fputc('\n', file);
    }
    return Finish(file, path, error);
}

bool WriteSpectrum(const std::string& path, const std::vector<AmplitudeSpectrum>& spectra,
                   std::optional<double> mirrorCentre, std::string& error) {
    FILE* file = Create(path, error);
    if (file == nullptr) {
        return false;
    }
    const size_t bins = spectra.empty() ? 0 : spectra[0].amplitude.size();
    for (size_t i = 0; i < bins; ++i) {
        // Mirrored frequencies fall as the bins rise: walk the bins down to keep them rising.
        const size_t k = mirrorCentre ? bins - 1 - i : i;
        // The frequency column comes from the first spectrum alone: the others must have the same
        // bins and spacing.
        const double frequency = spectra[0].FrequencyOf(k);
        // With a centre of 1000 and bins at -1, 0 and 1 Hz, the rows read 999, 1000 and 1001.
        std::fprintf(file, "%.4f", mirrorCentre ? *mirrorCentre - frequency : frequency);
        for (const auto& spectrum : spectra) {
            std::fprintf(file, " %.2f", ToDecibelsFullScale(spectrum.amplitude[k]));
        }
        std::fputc('\n', file);
    }
    return Finish(file, path, error);
}

}  // namespace

bool WritePlotData(const std::string& prefix, const std::vector<std::vector<double>>& components,
                   const std::vector<AmplitudeSpectrum>& spectra, double sampleRate, size_t stretchSamples,
                   std::optional<double> mirrorCentre, std::string& error) {
    // A failed waveform file stops the work before the spectrum is tried; a failed spectrum leaves
    // the finished waveform file in place.
    return WriteWave(prefix + ".wave", components, sampleRate, stretchSamples, error) &&
           WriteSpectrum(prefix + ".spectrum", spectra, mirrorCentre, error);
}
