/*
 * Holds PortableSinCos to outside references, then holds the block forms to PortableSinCos. Wide
 * ranges are measured with UlpError against the long double library functions, while quarter
 * turns, tiny angles and non-finite input have fixed expected results. Very large angles are
 * compared with the function's own result for the reduced angle. Since the block forms must match
 * the single call bit for bit, the accuracy shown for it carries over to them.
 */
#include "dsp/portable_sincos.h"

#include "dsp/stage_filter.h"
#ifdef VELMAR_STAGE_FILTER_AVX
#include "dsp/portable_sincos_avx.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Distance in units in the last place between two doubles of the same sign.
int64_t UlpDistance(double a, double b) {
    int64_t ia;
    int64_t ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // Read as integers, the bits of doubles of one sign rise by one per representable step, so the
    // difference counts steps; with opposite signs it could overflow.
    return ia > ib ? ia - ib : ib - ia;
}

double UlpError(double value, double exact) {
    if (value == exact) return 0.0;
    // Across zero the gap is counted in smallest denormals: one step either side makes 2, while a
    // wrong sign on an ordinary value gives a huge count or infinity.
    if ((value < 0) != (exact < 0))
        return std::fabs(value - exact) / std::numeric_limits<double>::denorm_min();
    return static_cast<double>(UlpDistance(value, exact));
}

struct Range {
    double low;
    double high;
};

TEST(PortableSinCosTest, WithinOneUlpOfLongDoubleAcrossTheOscillatorsRange) {
#ifdef _WIN32
    GTEST_SKIP()
        << "this C runtime's long double sin and cos (x87) are less accurate than the code under test";
#endif
    // The oscillator's phase lies in [0, 2 pi]; the wider ranges cover the reduction by quarter turns.
    const Range ranges[] = {{0.0, 6.283185307179586}, {-1.0, 1.0}, {-1e4, 1e4}, {-8e5, 8e5}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.high);
        constexpr int kPoints = 200001;
        for (int i = 0; i < kPoints; ++i) {
            // Multiplying by i in double before dividing avoids integer division; in [-1, 1] the
            // step is 1e-5 and i = 100000 lands on zero.
            const double angle = range.low + (range.high - range.low) * i / (kPoints - 1);
            const SineCosine result = PortableSinCos(angle);
            const long double wide = angle;
            ASSERT_LE(UlpError(result.sine, static_cast<double>(std::sin(wide))), 1.0) << angle;
            ASSERT_LE(UlpError(result.cosine, static_cast<double>(std::cos(wide))), 1.0) << angle;
        }
    }
}

TEST(PortableSinCosTest, CorrectlyRoundedNearMultiplesOfAQuarterTurn) {
    // Here the reduction must carry pi/2 far beyond double precision: sin(pi) is pi minus the
    // double nearest pi. Reference values are the correctly rounded ones.
    const double pi = 3.141592653589793;
    struct Case {
        double angle;
        double sine;
        double cosine;
    } cases[] = {{pi / 2, 1.0, 6.123233995736766e-17},
                 {pi, 1.2246467991473532e-16, -1.0},
                 {3 * pi / 2, -1.0, -1.8369701987210297e-16},
                 {2 * pi, -2.4492935982947064e-16, 1.0},
                 {-pi, -1.2246467991473532e-16, -1.0}};
    for (const Case& c : cases) {
        const SineCosine result = PortableSinCos(c.angle);
        // Compared exactly, with no tolerance: a reduction using only the double pi/2 would give a
        // cosine of 0 for the first case instead of 6.1e-17.
        EXPECT_EQ(result.sine, c.sine) << c.angle;
        EXPECT_EQ(result.cosine, c.cosine) << c.angle;
    }
}

TEST(PortableSinCosTest, SpecialAngles) {
    struct Case {
        double angle;
        double sine;
        double cosine;
    } cases[] = {{0.0, 0.0, 1.0}, {-0.0, -0.0, 1.0}, {1e-300, 1e-300, 1.0}};
    for (const Case& c : cases) {
        const SineCosine result = PortableSinCos(c.angle);
        EXPECT_EQ(result.sine, c.sine) << c.angle;
        // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign of zero needs its own check.
        EXPECT_EQ(std::signbit(result.sine), std::signbit(c.sine)) << c.angle;
        EXPECT_EQ(result.cosine, c.cosine) << c.angle;
    }
    for (double angle : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(PortableSinCos(angle).sine));
        EXPECT_TRUE(std::isnan(PortableSinCos(angle).cosine));
    }
}

TEST(PortableSinCosTest, FarAnglesReduceByWholeTurnsOfTheOscillatorsTwoPi) {
    // Only an oscillator above the input rate gets here; its phase then grows by whole steps.
    const double twoPi = 6.283185307179586;
    for (double angle : {1e6 + 0.25, 3.5e9 + 1.0, 1e15}) {
        // fmod is exact, but twoPi is about 2.4e-16 below the true value. At 1e15, some 1.6e14
        // turns, that adds up to about 0.04 radians, so the true sine would not match here.
        const double reduced = std::fmod(angle, twoPi);
        EXPECT_EQ(PortableSinCos(angle).sine, PortableSinCos(reduced).sine) << angle;
        EXPECT_EQ(PortableSinCos(angle).cosine, PortableSinCos(reduced).cosine) << angle;
    }
}

TEST(PortableSinCosTest, EveryBlockFormGivesTheSameBitsAsOneAtATime) {
    struct Form {
        const char* name;
        void (*block)(const double*, int32_t, double*, double*);
        bool needsAvx;
    };
    const Form forms[] = {{"baseline", PortableSinCosBlockBaseline, false},
#ifdef VELMAR_STAGE_FILTER_AVX
                          {"avx", PortableSinCosBlockAvx, true},
#endif
                          {"dispatched", PortableSinCosBlock, false}};
    // Oscillator phases, then far, infinite and NaN angles here and there and an odd count at
    // the end, so that both the side-by-side and the single form are taken at every offset.
    std::vector<double> angles;
    double phase = 0.0;
    for (int i = 0; i < 4001; ++i) {
        angles.push_back(phase);
        // Each step is 437/2500 of a turn, less than one whole turn, so a single subtraction
        // brings the phase back into range.
        phase += (6.283185307179586 / 2500.0) * 437.0;
        if (phase > 6.283185307179586) phase -= 6.283185307179586;
    }
    angles[2001] = 1e7 + 0.5;
    angles[2002] = -823550.0;
    angles[2500] = std::numeric_limits<double>::infinity();
    angles[2603] = std::numeric_limits<double>::quiet_NaN();
    angles[3000] = -2.0;
    for (const Form& form : forms) {
        if (form.needsAvx && !StageFilterUsesAvx()) continue;
        SCOPED_TRACE(form.name);
        // The counts run from 4001 down to 3998, leaving each possible remainder of a group of
        // four and moving the special angles through its positions.
        for (size_t first : {0, 1, 2, 3}) {
            const int32_t count = static_cast<int32_t>(angles.size() - first);
            std::vector<double> sines(static_cast<size_t>(count) + 1, -7.0);
            std::vector<double> cosines(static_cast<size_t>(count) + 1, -7.0);
            form.block(angles.data() + first, count, sines.data(), cosines.data());
            for (int32_t i = 0; i < count; ++i) {
                const SineCosine single = PortableSinCos(angles[first + static_cast<size_t>(i)]);
                // Bytes are compared because NaN never equals itself and == would let a wrong sign
                // of zero pass.
                ASSERT_EQ(std::memcmp(&sines[static_cast<size_t>(i)], &single.sine, sizeof(double)), 0) << i;
                ASSERT_EQ(std::memcmp(&cosines[static_cast<size_t>(i)], &single.cosine, sizeof(double)), 0)
                    << i;
            }
            ASSERT_EQ(sines.back(), -7.0) << "wrote past its sines";
            ASSERT_EQ(cosines.back(), -7.0) << "wrote past its cosines";
        }
    }
}

}  // namespace
