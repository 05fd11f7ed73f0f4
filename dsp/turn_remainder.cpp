#include "dsp/turn_remainder.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The turn as significand x 2^exponent, the significand an integer of 53 bits.
constexpr uint64_t kTurnSignificand = 0x1921FB54442D18;
constexpr int kTurnExponent = -50;
static_assert(static_cast<double>(kTurnSignificand) / 1125899906842624.0 == kTwoPi);

// 2^(64 k) modulo the turn's significand, for every k that a double's exponent can need;
// worked out by the compiler, so that nothing is set up while the program runs.
constexpr int kPowerCount = 16;
constexpr std::array<uint64_t, kPowerCount> kPowersOfTwo = [] {
    std::array<uint64_t, kPowerCount> powers{};
    powers[0] = 1;
    for (int k = 1; k < kPowerCount; ++k)
        powers[k] =
            static_cast<uint64_t>((static_cast<unsigned __int128>(powers[k - 1]) << 64) % kTurnSignificand);
    return powers;
}();

}  // namespace

double TurnRemainder(double angle) {
    // Not finite, or within two turns: fmod is exact and quick there.
    const double magnitude = std::fabs(angle);
    if (!std::isfinite(angle) || magnitude < 2.0 * kTwoPi) return std::fmod(angle, kTwoPi);

    // |angle| = a 2^ea with ea above the turn's exponent: the remainder is
    // (a 2^(ea - et) mod t) 2^et, exact in a double since it is below t.
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // in [0.5, 1)
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int shift = exponent - 53 - kTurnExponent;
    const auto low = static_cast<uint64_t>(
        (static_cast<unsigned __int128>(significand % kTurnSignificand) << (shift % 64)) % kTurnSignificand);
    const auto remainder =
        static_cast<uint64_t>(static_cast<unsigned __int128>(low) *
                              kPowersOfTwo[static_cast<size_t>(shift / 64)] % kTurnSignificand);
    return std::copysign(std::ldexp(static_cast<double>(remainder), kTurnExponent), angle);
}
