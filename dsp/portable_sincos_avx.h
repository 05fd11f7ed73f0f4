#pragma once

#include <cstdint>

// PortableSinCosBlock for processors with AVX; call it only where the processor has it.
void PortableSinCosBlockAvx(const double* angles, int32_t count, double* sines, double* cosines);
