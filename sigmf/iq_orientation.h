#pragma once

#include <cstdint>

// The mixer multiplies each input value by e^(+j phase) (I = x cos, Q = x sin, the hand-off's
// layout), which puts a signal at the centre frequency + f at -f. A SigMF reader takes the
// samples as I + jQ around core:frequency and would show it at the centre frequency - f: a
// recording is therefore written with every Q negated (the samples' conjugate), so that every
// reader shows each signal where it is.

// Negates every second value of interleaved I/Q pairs (`valueCount` values, whole pairs).
void ConjugateIqValues(double* values, int32_t valueCount);
