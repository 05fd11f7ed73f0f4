#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/capture_spectrum.h"

// Writes the gnuplot inputs for plot_capture.gp: PREFIX.wave holds "seconds c1 c2 ..." (every
// component) for a stretch of stretchSamples samples from the middle of the capture (away
// from the filters' start-up), PREFIX.spectrum holds "Hz dBFS1 dBFS2 ..." (0 dBFS: an
// amplitude of 32768), one column per spectrum. With a mirror centre (the mix-down's centre
// frequency) a spectrum's frequency f is written as centre - f, the input frequency it
// came from. False with a message in error when a file cannot be written.
bool WritePlotData(const std::string& prefix, const std::vector<std::vector<double>>& components,
                   const std::vector<AmplitudeSpectrum>& spectra, double sampleRate, size_t stretchSamples,
                   std::optional<double> mirrorCentre, std::string& error);
