#pragma once

#include <cstdint>

// Which input sample a decimated output stands for. A stage of ratio R emits on every R-th
// input (the (k+1)-th output on input (k+1)R - 1) and its 25 symmetric taps delay by 12 inputs,
// so its output k stands for its input R k + R - 13. Through the chain this stays a line:
// output n stands for input firstInput + decimation * n (firstInput is negative: the first
// outputs stand for the filters' start from silence, before the first input).
struct OutputInstant {
    int64_t decimation = 1;
    int64_t firstInput = 0;
};

// The instant of a chain of stages with the given ratios, first stage first (ratio 1: none).
OutputInstant OutputInstantOfStages(const int32_t* ratios, int32_t stageCount);
