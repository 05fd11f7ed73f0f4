#pragma once

#include <string>
#include <vector>

#include "tools/capture_spectrum.h"

// Writes the gnuplot inputs for plot_capture.gp: PREFIX.wave holds "seconds ch1 ch2 ..." for a
// stretch of stretchSamples samples from the middle of the capture (away from the filters'
// start-up), PREFIX.spectrum holds "Hz dBFS1 dBFS2 ..." (0 dBFS: an amplitude of 32768).
// False with a message in error when a file cannot be written.
bool WritePlotData(const std::string& prefix, const std::vector<std::vector<double>>& channels,
                   const std::vector<AmplitudeSpectrum>& spectra, double sampleRate, size_t stretchSamples,
                   std::string& error);
