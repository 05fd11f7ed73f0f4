#pragma once

#include <cstdint>

// FilterStage for processors with AVX; call it only where the processor has it.
void FilterStageAvx(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                    const double* coefficients, double* output);
