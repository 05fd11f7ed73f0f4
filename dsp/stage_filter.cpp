/*
 * Routes each FilterStage call to the AVX form when the build includes it and the processor
 * supports it, and otherwise to the baseline form.
 */
#include "dsp/stage_filter.h"

#include "dsp/stage_filter_kernels.h"
#ifdef VELMAR_STAGE_FILTER_AVX
#include "dsp/stage_filter_avx.h"
#endif

bool StageFilterUsesAvx() {
#ifdef VELMAR_STAGE_FILTER_AVX
    // Probed on the first call only; the static keeps the answer, since FilterStage asks again on
    // every call.
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return hasAvx;
#else
    return false;
#endif
}

void FilterStageBaseline(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                         const double* coefficients, double* output) {
    // At width 2, a frame of four lanes takes two vectors per output.
    FilterEmissions<2>(firstNewest, lanes, emissions, ratio, coefficients, output);
}

void FilterStage(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                 const double* coefficients, double* output) {
#ifdef VELMAR_STAGE_FILTER_AVX
    if (StageFilterUsesAvx()) {
        FilterStageAvx(firstNewest, lanes, emissions, ratio, coefficients, output);
        return;
    }
#endif
    FilterStageBaseline(firstNewest, lanes, emissions, ratio, coefficients, output);
}
