#pragma once

#include <cstdint>

struct SineCosine {
    double sine;
    double cosine;
};

// sin and cos of `angle` from plain double arithmetic (reduction by pi/2 and two short
// polynomials), so that every build, whatever its C library, gives the same bits.
// Accurate to within one unit in the last place.
SineCosine PortableSinCos(double angle);

// The same for `count` angles at once, several side by side; every value is bit for bit what
// PortableSinCos gives for its angle.
// Takes the AVX form where the processor has it (see StageFilterUsesAvx); both forms give the
// same bits.
void PortableSinCosBlock(const double* angles, int32_t count, double* sines, double* cosines);
// The portable form, in pairs of doubles.
void PortableSinCosBlockBaseline(const double* angles, int32_t count, double* sines, double* cosines);
