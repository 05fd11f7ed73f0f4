// Compiled for AVX on x86 (see bench/CMakeLists.txt), so that the vectors are the processor's
// 256-bit ones; several independent chains of multiplies and of adds keep every multiplier and
// adder busy through their latency.

#include "bench/peak_rate.h"

#include <chrono>
#include <cstdint>

namespace {

typedef double Vector __attribute__((vector_size(32)));

constexpr int kChains = 7;
constexpr int kLanes = 4;

// Read at run time, so that the compiler cannot fold the arithmetic away.
volatile double factorSource = 0.9999999999;
volatile double addendSource = 1e-9;
volatile double sink = 0.0;

double SecondsFor(int64_t iterations) {
    const Vector factor = Vector{} + factorSource;
    const Vector addend = Vector{} + addendSource;
    Vector products[kChains];
    Vector sums[kChains];
    for (int c = 0; c < kChains; ++c) {
        products[c] = Vector{} + (1.0 + c * 1e-3);
        sums[c] = Vector{} + (2.0 + c * 1e-3);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < iterations; ++i) {
#pragma GCC unroll 7
        for (int c = 0; c < kChains; ++c) {
            products[c] *= factor;
            sums[c] += addend;
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    double total = 0.0;
    for (int c = 0; c < kChains; ++c) {
        for (int lane = 0; lane < kLanes; ++lane)
            total += products[c][lane] + sums[c][lane];
    }
    sink = total;
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

double MeasurePeakMultipliesAndAdds() {
    // Long enough to reach the steady clock rate; the best of several runs, like a benchmark's
    // fastest repetition, is the least disturbed by the rest of the machine.
    int64_t iterations = 1 << 20;
    while (SecondsFor(iterations) < 0.1)
        iterations *= 2;
    double best = SecondsFor(iterations);
    for (int run = 0; run < 4; ++run) {
        const double seconds = SecondsFor(iterations);
        if (seconds < best) best = seconds;
    }
    return static_cast<double>(iterations) * kChains * 2 * kLanes / best;
}
