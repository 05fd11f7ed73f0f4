#pragma once

// The arithmetic of PortableSinCos, written once for a double and for vectors of doubles (GCC
// vector extensions), so that every form performs the very same operations on every lane.
//
// Included by one source file per instruction set (baseline and AVX): everything here has
// internal linkage so that the two compilations never get mixed up by the linker.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/portable_sincos.h"
#include "dsp/turn_remainder.h"

namespace {

constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 as a sum of pieces; each leading piece has 33 significant bits, so that its product
// with any quadrant number below 2^20 is exact.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi2Tail = 2.02226624879595063154e-21;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to the nearest integer.
constexpr double kRoundingShift = 6755399441055744.0;
// Beyond about 2^19 * pi/2 the products with kHalfPi1 stop being exact.
constexpr double kDirectReductionLimit = 823549.0;

template <typename Real>
struct Quadrant {
    Real sine;  // of the angle's remainder within its quadrant
    Real cosine;
    Real number;  // the quadrant, an integer-valued double
};

// Minimax polynomials on [-pi/4, pi/4]; `tail` is the low part of the reduced angle.
template <typename Real>
inline Real SineKernel(Real x, Real tail) {
    constexpr double s1 = -1.66666666666666324348e-01;
    constexpr double s2 = 8.33333333332248946124e-03;
    constexpr double s3 = -1.98412698298579493134e-04;
    constexpr double s4 = 2.75573137070700676789e-06;
    constexpr double s5 = -2.50507602534068634195e-08;
    constexpr double s6 = 1.58969099521155010221e-10;
    const Real z = x * x;
    const Real v = z * x;
    const Real r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
    return x - ((z * (0.5 * tail - v * r) - tail) - v * s1);
}

template <typename Real>
inline Real CosineKernel(Real x, Real tail) {
    constexpr double c1 = 4.16666666666666019037e-02;
    constexpr double c2 = -1.38888888888741095749e-03;
    constexpr double c3 = 2.48015872894767294178e-05;
    constexpr double c4 = -2.75573143513906633035e-07;
    constexpr double c5 = 2.08757232129817482790e-09;
    constexpr double c6 = -1.13596475577881948265e-11;
    const Real z = x * x;
    const Real r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
    const Real halfZ = 0.5 * z;
    const Real w = 1.0 - halfZ;
    return w + (((1.0 - w) - halfZ) + (z * r - x * tail));
}

template <typename Real>
inline Quadrant<Real> ReduceAndEvaluate(Real angle) {
    const Real number = (angle * kTwoOverPi + kRoundingShift) - kRoundingShift;
    const Real partial = angle - number * kHalfPi1;
    const Real step = number * kHalfPi2;
    const Real reducedWide = partial - step;
    const Real stepError = number * kHalfPi2Tail - ((partial - reducedWide) - step);
    const Real reduced = reducedWide - stepError;
    const Real tail = (reducedWide - reduced) - stepError;
    return {SineKernel(reduced, tail), CosineKernel(reduced, tail), number};
}

SineCosine Orient(double sine, double cosine, double quadrantNumber) {
    switch (static_cast<int64_t>(quadrantNumber) & 3) {
        case 0:
            return {sine, cosine};
        case 1:
            return {cosine, -sine};
        case 2:
            return {-sine, -cosine};
        default:
            return {-cosine, sine};
    }
}

bool NearEnough(double angle) {
    return std::fabs(angle) <= kDirectReductionLimit;
}

template <int Width>
struct VectorOfAngles;
template <>
struct VectorOfAngles<2> {
    typedef double Type __attribute__((vector_size(16)));
};
template <>
struct VectorOfAngles<4> {
    typedef double Type __attribute__((vector_size(32)));
};

// Far out (only reached when the oscillator runs above the input rate) the angle is first
// brought back by whole turns; the remainder is exact, so this too is the same in every build.
inline SineCosine SinCosOfOne(double angle) {
    if (!NearEnough(angle)) angle = TurnRemainder(angle);
    if (std::isnan(angle)) return {angle, angle};  // an infinite or NaN phase has no quadrant
    const Quadrant<double> q = ReduceAndEvaluate(angle);
    return Orient(q.sine, q.cosine, q.number);
}

// Width angles side by side where all of them are near enough for the direct reduction; one
// at a time otherwise.
template <int Width>
inline void SinCosBlock(const double* angles, int32_t count, double* sines, double* cosines) {
    typedef typename VectorOfAngles<Width>::Type Vector;
    int32_t i = 0;
    for (; i + Width <= count; i += Width) {
        bool near = true;
        for (int32_t lane = 0; lane < Width; ++lane)
            near = near && NearEnough(angles[i + lane]);
        if (!near) {
            for (int32_t lane = 0; lane < Width; ++lane) {
                const SineCosine result = SinCosOfOne(angles[i + lane]);
                sines[i + lane] = result.sine;
                cosines[i + lane] = result.cosine;
            }
            continue;
        }
        Vector angle;
        std::memcpy(&angle, angles + i, sizeof angle);
        const Quadrant<Vector> q = ReduceAndEvaluate(angle);
        for (int32_t lane = 0; lane < Width; ++lane) {
            const SineCosine result = Orient(q.sine[lane], q.cosine[lane], q.number[lane]);
            sines[i + lane] = result.sine;
            cosines[i + lane] = result.cosine;
        }
    }
    for (; i < count; ++i) {
        const SineCosine result = SinCosOfOne(angles[i]);
        sines[i] = result.sine;
        cosines[i] = result.cosine;
    }
}

}  // namespace
