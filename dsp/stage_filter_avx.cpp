// The stage filter in 256-bit vectors. This file alone is compiled for AVX, and it runs only
// where the processor has it. AVX multiplies and adds exactly like SSE2, lane by lane, and the
// build never fuses multiply and add, so its outputs are bit for bit those of the baseline path.

#include "dsp/stage_filter_avx.h"

#include <immintrin.h>

#include "dsp/stage_filter_kernels.h"

namespace {

// Pairs of neighbouring outputs computed together.
constexpr int32_t kPairGroup = 8;

// Frames of two doubles (two real channels), two neighbouring outputs per vector: output k in
// the low half, output k + 1 in the high half. Output k + 1 weighs the frame that output k
// weighs with tap t + ratio by tap t, so one frame, loaded into both halves, serves both when
// output k + 1 runs `ratio` taps ahead of output k: the high half takes its first `ratio` taps
// alone, both go on together, and the low half takes its last `ratio` taps alone. Each output
// still sums its own taps in order from 0.0, so the bits are those of the plain loop.
template <int32_t Pairs>
inline void FilterPairsOfTwoLanes(const double* firstNewest, int32_t ratio, const double* coefficients,
                                  const __m256d* pairedWeights, double* output) {
    const int32_t pairStride = 4 * ratio;
    // The newest frame of the pair's second output; step s takes the frame s frames before it.
    const double* newest[Pairs];
    for (int32_t g = 0; g < Pairs; ++g)
        newest[g] = firstNewest + g * pairStride + 2 * ratio;

    __m128d leading[Pairs];
    for (int32_t g = 0; g < Pairs; ++g)
        leading[g] = _mm_setzero_pd();
    for (int32_t s = 0; s < ratio; ++s) {
        const __m128d weight = _mm_set1_pd(coefficients[s]);
        for (int32_t g = 0; g < Pairs; ++g)
            leading[g] = _mm_add_pd(leading[g], _mm_mul_pd(_mm_loadu_pd(newest[g] - 2 * s), weight));
    }

    __m256d sums[Pairs];
    for (int32_t g = 0; g < Pairs; ++g)
        sums[g] = _mm256_insertf128_pd(_mm256_setzero_pd(), leading[g], 1);
    for (int32_t s = ratio; s < kFilterTaps; ++s) {
        const __m256d weight = pairedWeights[s];
        for (int32_t g = 0; g < Pairs; ++g) {
            const __m256d frame = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(newest[g] - 2 * s));
            sums[g] = _mm256_add_pd(sums[g], _mm256_mul_pd(frame, weight));
        }
    }

    __m128d trailing[Pairs];
    for (int32_t g = 0; g < Pairs; ++g)
        trailing[g] = _mm256_castpd256_pd128(sums[g]);
    for (int32_t s = kFilterTaps; s < kFilterTaps + ratio; ++s) {
        const __m128d weight = _mm_set1_pd(coefficients[s - ratio]);
        for (int32_t g = 0; g < Pairs; ++g)
            trailing[g] = _mm_add_pd(trailing[g], _mm_mul_pd(_mm_loadu_pd(newest[g] - 2 * s), weight));
    }

    for (int32_t g = 0; g < Pairs; ++g) {
        _mm_storeu_pd(output + 4 * g, trailing[g]);
        _mm_storeu_pd(output + 4 * g + 2, _mm256_extractf128_pd(sums[g], 1));
    }
}

void FilterTwoLanes(const double* firstNewest, int32_t emissions, int32_t ratio, const double* coefficients,
                    double* output) {
    // Step s weighs the low half's frame by tap s - ratio and the high half's by tap s.
    __m256d pairedWeights[kFilterTaps];
    for (int32_t s = ratio; s < kFilterTaps; ++s) {
        pairedWeights[s] = _mm256_setr_pd(coefficients[s - ratio], coefficients[s - ratio], coefficients[s],
                                          coefficients[s]);
    }
    const int32_t outputStride = 2 * ratio;
    int32_t k = 0;
    for (; k + 2 * kPairGroup <= emissions; k += 2 * kPairGroup) {
        FilterPairsOfTwoLanes<kPairGroup>(firstNewest + k * outputStride, ratio, coefficients, pairedWeights,
                                          output + 2 * k);
    }
    const double* restNewest = firstNewest + k * outputStride;
    double* restOutput = output + 2 * k;
    switch ((emissions - k) / 2) {
        case 7:
            FilterPairsOfTwoLanes<7>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        case 6:
            FilterPairsOfTwoLanes<6>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        case 5:
            FilterPairsOfTwoLanes<5>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        case 4:
            FilterPairsOfTwoLanes<4>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        case 3:
            FilterPairsOfTwoLanes<3>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        case 2:
            FilterPairsOfTwoLanes<2>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        case 1:
            FilterPairsOfTwoLanes<1>(restNewest, ratio, coefficients, pairedWeights, restOutput);
            break;
        default:
            break;
    }
    if ((emissions - k) % 2 != 0) {
        const int32_t last = emissions - 1;
        const double* newest = firstNewest + last * outputStride;
        __m128d sum = _mm_setzero_pd();
        for (int32_t t = 0; t < kFilterTaps; ++t)
            sum = _mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(newest - 2 * t), _mm_set1_pd(coefficients[t])));
        _mm_storeu_pd(output + 2 * last, sum);
    }
}

}  // namespace

void FilterStageAvx(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                    const double* coefficients, double* output) {
    if (lanes == 2 && ratio < kFilterTaps) {
        FilterTwoLanes(firstNewest, emissions, ratio, coefficients, output);
        return;
    }
    FilterEmissions<4>(firstNewest, lanes, emissions, ratio, coefficients, output);
}
