#pragma once

#include <cstdint>

inline constexpr int kMaxDecimatorStages = 12;
inline constexpr int kFilterTaps = 25;

struct ComplexValue {
    double re;
    double im;
};

// One /2 or /3 stage of one channel's chain (ratio 1: inactive, passes values through).
struct DecimatorStage {
    int32_t ratio;
    int32_t counter;
    ComplexValue delayLine[kFilterTaps];
    ComplexValue* newest;
    const double* coefficients;
};
