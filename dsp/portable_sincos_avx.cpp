// The oscillator's sin and cos four angles at a time. This file alone is compiled for AVX, and
// it runs only where the processor has it; with no fused multiply and add, every lane performs
// exactly the operations of the baseline form, so the bits are the same.

#include "dsp/portable_sincos_avx.h"

#include "dsp/portable_sincos_kernels.h"

void PortableSinCosBlockAvx(const double* angles, int32_t count, double* sines, double* cosines) {
    SinCosBlock<4>(angles, count, sines, cosines);
}
