#include "dsp/turn_remainder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The C library's fmod is exact, so its result is the only right one: the same bits, or NaN
// for NaN.
void ExpectSameAsFmod(double angle) {
    const double expected = std::fmod(angle, kTwoPi);
    const double actual = TurnRemainder(angle);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << std::hexfloat << angle;
        return;
    }
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
        << std::hexfloat << angle << ": " << actual << " instead of " << expected;
}

TEST(TurnRemainderTest, SpecialAndBoundaryAngles) {
    const double cases[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            kTwoPi,
                            -kTwoPi,
                            2.0 * kTwoPi,
                            std::nextafter(2.0 * kTwoPi, 0.0),
                            3.0 * kTwoPi,
                            823549.0,
                            823550.0,
                            -1e7 - 0.5,
                            0x1p53,
                            0x1p64,
                            0x1p64 * kTwoPi,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double angle : cases)
        ExpectSameAsFmod(angle);
}

TEST(TurnRemainderTest, EveryExponentAndSignAgreesWithFmod) {
    // Random bit patterns cover every exponent, both signs, and the subnormals.
    std::mt19937_64 random(4711);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = random();
        double angle = 0.0;
        std::memcpy(&angle, &bits, sizeof angle);
        ExpectSameAsFmod(angle);
        if (HasFailure()) return;
    }
    // And whole multiples of the turn with a few units of the last place on either side.
    for (int k = 1; k < 2000; ++k) {
        const double multiple = std::ldexp(kTwoPi * k, k % 900);
        for (const double angle : {multiple, std::nextafter(multiple, 0.0), std::nextafter(multiple, 1e308)})
            ExpectSameAsFmod(angle);
        if (HasFailure()) return;
    }
}

}  // namespace
