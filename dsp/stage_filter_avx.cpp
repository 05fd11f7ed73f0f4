// The stage filter in 256-bit vectors. This file alone is compiled for AVX, and it runs only
// where the processor has it. AVX multiplies and adds exactly like SSE2, lane by lane, and the
// build never fuses multiply and add, so its outputs are bit for bit those of the baseline path.

#include "dsp/stage_filter_avx.h"

#include "dsp/stage_filter_kernels.h"

void FilterStageAvx(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                    const double* coefficients, double* output) {
    FilterEmissions<4>(firstNewest, lanes, emissions, ratio, coefficients, output);
}
