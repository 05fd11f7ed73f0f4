/*
 * Entry points to the shared sine and cosine kernels: one angle, blocks in pairs, or blocks in the
 * widest form the processor allows.
 */
#include "dsp/portable_sincos.h"

#include "dsp/portable_sincos_kernels.h"
#include "dsp/stage_filter.h"
#ifdef VELMAR_STAGE_FILTER_AVX
#include "dsp/portable_sincos_avx.h"
#endif

SineCosine PortableSinCos(double angle) {
    return SinCosOfOne(angle);
}

void PortableSinCosBlockBaseline(const double* angles, int32_t count, double* sines, double* cosines) {
    SinCosBlock<2>(angles, count, sines, cosines);
}

void PortableSinCosBlock(const double* angles, int32_t count, double* sines, double* cosines) {
#ifdef VELMAR_STAGE_FILTER_AVX
    // Being compiled in is not enough: the processor running the program must have AVX too.
    if (StageFilterUsesAvx()) {
        PortableSinCosBlockAvx(angles, count, sines, cosines);
        return;
    }
#endif
    // The only path in builds without VELMAR_STAGE_FILTER_AVX.
    PortableSinCosBlockBaseline(angles, count, sines, cosines);
}
