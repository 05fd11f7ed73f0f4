#pragma once

#include <cstdint>

// Computes `emissions` outputs of one decimating stage over frames of `lanes` doubles: output k
// is emitted on the frame at firstNewest + k * ratio * lanes, and each of its lanes is the sum in
// tap order of the 25 frames back from there, each weighed by its coefficient.
// Takes the AVX form where the processor has AVX (x86 builds only); both forms give the same bits.
void FilterStage(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                 const double* coefficients, double* output);

// The portable form, in pairs of doubles (SSE2 on x86-64, Advanced SIMD on aarch64), and whether
// FilterStage takes the AVX form instead (never outside x86).
void FilterStageBaseline(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                         const double* coefficients, double* output);
bool StageFilterUsesAvx();
