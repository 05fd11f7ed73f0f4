#pragma once

// The inner loops of a decimating stage: for every input on which the stage emits, the sum over
// the 25 taps, in tap order, of (value taken t inputs earlier) x coefficient t, starting from
// 0.0, for each lane of a frame. Several neighbouring outputs are computed together, each in an
// accumulator of its own, so that their additions overlap instead of waiting on one another;
// every single output still sees exactly the additions of the plain loop, in the same order.
//
// Included by one source file per instruction set (baseline and AVX): everything here has
// internal linkage so that the two compilations never get mixed up by the linker.

#include <cstdint>
#include <cstring>

#include "dsp/decimator_stage.h"

namespace {

// Vectors of neighbouring outputs computed together: enough to keep both adders busy through
// an addition's latency, few enough to stay in registers (eight 256-bit sums leave room; pairs
// of SSE2 vectors for wide frames need the smaller group).
template <int Width>
constexpr int32_t kGroup = Width == 4 ? 8 : 6;

template <int Width>
struct VectorOf;
template <>
struct VectorOf<2> {
    typedef double Type __attribute__((vector_size(16)));
};
template <>
struct VectorOf<4> {
    typedef double Type __attribute__((vector_size(32)));
};

template <int Width>
using Vector = typename VectorOf<Width>::Type;

template <int Width>
inline Vector<Width> Load(const double* source) {
    Vector<Width> value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

template <int Width>
inline void Store(double* destination, Vector<Width> value) {
    std::memcpy(destination, &value, sizeof value);
}

// One output of `lanes` doubles, lane by lane: the reference order, used for the last few
// outputs of a block and for any lane count without a vector form.
inline void FilterOne(const double* newest, int32_t lanes, const double* coefficients, double* output) {
    for (int32_t lane = 0; lane < lanes; ++lane) {
        double sum = 0.0;
        for (int32_t t = 0; t < kFilterTaps; ++t)
            sum += newest[lane - t * lanes] * coefficients[t];
        output[lane] = sum;
    }
}

// Gathers the frames of Width / Lanes neighbouring outputs (`stride` doubles apart) into one
// vector, when a frame is narrower than the vector.
template <int Lanes, int Width>
inline Vector<Width> LoadOutputs(const double* first, int32_t stride) {
    if constexpr (Lanes >= Width) {
        return Load<Width>(first);
    } else {
        Vector<Width> value;
        for (int32_t o = 0; o < Width / Lanes; ++o) {
            for (int32_t lane = 0; lane < Lanes; ++lane)
                value[o * Lanes + lane] = first[o * stride + lane];
        }
        return value;
    }
}

// Frames of Lanes doubles in vectors of Width doubles: a wide frame takes several vectors, a
// narrow one shares a vector with the frames of its neighbouring outputs. kGroup<Width> vectors' worth
// of neighbouring outputs, `ratio` frames apart, are summed side by side.
template <int Lanes, int Width>
inline void FilterGrouped(const double* firstNewest, int32_t emissions, int32_t ratio,
                          const double* coefficients, double* output) {
    constexpr int32_t kParts = Lanes >= Width ? Lanes / Width : 1;
    constexpr int32_t kOutputsPerVector = Lanes >= Width ? 1 : Width / Lanes;
    constexpr int32_t kOutputsPerGroup = kGroup<Width> * kOutputsPerVector;
    const int32_t outputStride = ratio * Lanes;
    int32_t k = 0;
    for (; k + kOutputsPerGroup <= emissions; k += kOutputsPerGroup) {
        const double* newest = firstNewest + k * outputStride;
        Vector<Width> sums[kGroup<Width>][kParts] = {};
        for (int32_t t = 0; t < kFilterTaps; ++t) {
            const Vector<Width> weight = Vector<Width>{} + coefficients[t];
#pragma GCC unroll 8
            for (int32_t g = 0; g < kGroup<Width>; ++g) {
#pragma GCC unroll 4
                for (int32_t p = 0; p < kParts; ++p) {
                    const double* frame =
                        newest + g * kOutputsPerVector * outputStride - t * Lanes + p * Width;
                    sums[g][p] += LoadOutputs<Lanes, Width>(frame, outputStride) * weight;
                }
            }
        }
        // The outputs in one vector are consecutive outputs, so every vector stores in one piece.
        for (int32_t g = 0; g < kGroup<Width>; ++g) {
            for (int32_t p = 0; p < kParts; ++p) {
                Store<Width>(output + (k + g * kOutputsPerVector) * Lanes + p * Width, sums[g][p]);
            }
        }
    }
    // The rest one output at a time: in whole vectors where a frame fills them.
    if constexpr (Lanes >= Width) {
        for (; k < emissions; ++k) {
            const double* newest = firstNewest + k * outputStride;
            Vector<Width> sums[kParts] = {};
            for (int32_t t = 0; t < kFilterTaps; ++t) {
                const Vector<Width> weight = Vector<Width>{} + coefficients[t];
#pragma GCC unroll 4
                for (int32_t p = 0; p < kParts; ++p)
                    sums[p] += Load<Width>(newest - t * Lanes + p * Width) * weight;
            }
            for (int32_t p = 0; p < kParts; ++p)
                Store<Width>(output + k * Lanes + p * Width, sums[p]);
        }
    }
    for (; k < emissions; ++k)
        FilterOne(firstNewest + k * outputStride, Lanes, coefficients, output + k * Lanes);
}

// Filters `emissions` outputs, the first emitted on the frame at `firstNewest`, the next ones
// `ratio` frames later each. Width is the widest vector the instruction set offers; frames of
// one or two doubles stay in pairs even so, since gathering frames `ratio` apart into a wider
// vector costs more than it saves.
template <int Width>
inline void FilterEmissions(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                            const double* coefficients, double* output) {
    switch (lanes) {
        case 1:
            FilterGrouped<1, 2>(firstNewest, emissions, ratio, coefficients, output);
            break;
        case 2:
            FilterGrouped<2, 2>(firstNewest, emissions, ratio, coefficients, output);
            break;
        case 4:
            FilterGrouped<4, Width>(firstNewest, emissions, ratio, coefficients, output);
            break;
        default:
            for (int32_t k = 0; k < emissions; ++k) {
                FilterOne(firstNewest + k * ratio * lanes, lanes, coefficients, output + k * lanes);
            }
    }
}

}  // namespace
