#include "dsp/stage_filter.h"

#include "dsp/stage_filter_avx.h"
#include "dsp/stage_filter_kernels.h"

bool StageFilterUsesAvx() {
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return hasAvx;
}

void FilterStageBaseline(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                         const double* coefficients, double* output) {
    FilterEmissions<2>(firstNewest, lanes, emissions, ratio, coefficients, output);
}

void FilterStage(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                 const double* coefficients, double* output) {
    if (StageFilterUsesAvx()) {
        FilterStageAvx(firstNewest, lanes, emissions, ratio, coefficients, output);
    } else {
        FilterStageBaseline(firstNewest, lanes, emissions, ratio, coefficients, output);
    }
}
