#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "dsp/filter_coefficients.h"
#include "dsp/portable_sincos.h"
#include "dsp/sound_decimating_buffer.h"
#include "tests/unit/reference_decimator.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInputRate = 2500.0;

// The buffer is large (its chain's windows live inside it): keep it off the stack.
std::unique_ptr<CSoundDecimatingBuffer> MakeBuffer(int32_t decimation, int32_t channels,
                                                   bool complexMode = false, double centerFrequency = 0.0,
                                                   int32_t capacity = 4096) {
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    EXPECT_TRUE(buffer->Init(capacity, kInputRate, decimation, centerFrequency, complexMode, channels));
    return buffer;
}

// Every sample stored so far (the ring must not have wrapped).
std::vector<double> ReadAll(CSoundDecimatingBuffer& buffer) {
    std::vector<double> out(
        static_cast<size_t>(buffer.GetSamplesAvailable(0) * buffer.GetComponentsPerSample()));
    int64_t cursor = 0;
    const int32_t taken = buffer.ReadSamples(buffer.GetSamplesAvailable(0), cursor, out.data());
    out.resize(static_cast<size_t>((taken > 0 ? taken : 0) * buffer.GetComponentsPerSample()));
    return out;
}

void EnterOneByOne(CSoundDecimatingBuffer& buffer, const std::vector<double>& samples, int32_t channels) {
    for (size_t i = 0; i < samples.size(); i += static_cast<size_t>(channels)) {
        ASSERT_EQ(buffer.EnterSamples(&samples[i], 1), 1);
    }
}

TEST(DecimateByTwoTest, ImpulseGivesEveryOtherCoefficient) {
    // An impulse on the first input is weighed by the odd taps, one on the second by the even.
    struct Case {
        int impulseAt;
        int firstTap;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.impulseAt);
        auto buffer = MakeBuffer(2, 1);
        std::vector<double> input(60, 0.0);
        input[static_cast<size_t>(c.impulseAt)] = 1.0;
        EnterOneByOne(*buffer, input, 1);
        const std::vector<double> out = ReadAll(*buffer);
        ASSERT_EQ(out.size(), 30u);
        for (size_t k = 0; k < out.size(); ++k) {
            const size_t tap = 2 * k + static_cast<size_t>(c.firstTap);
            EXPECT_EQ(out[k], tap < kFilterTaps ? decimateBy2Coefficients[tap] : 0.0) << k;
        }
    }
}

TEST(DecimateByTwoTest, ConstantClimbsToTapSumAndHoldsFromThirteenthValue) {
    auto buffer = MakeBuffer(2, 1);
    const std::vector<double> ones(40, 1.0);
    ASSERT_EQ(buffer->EnterSamples(ones.data(), 40), 1);
    const std::vector<double> out = ReadAll(*buffer);
    ASSERT_EQ(out.size(), 20u);
    // The first value is c0 * x2 + c1 * x1 over a zeroed delay line.
    EXPECT_EQ(out[0], 0.0 + decimateBy2Coefficients[0] + decimateBy2Coefficients[1]);
    // Once the delay line is full of ones, each value is the taps summed in order; in double
    // arithmetic that is one unit in the last place above the rounded exact sum 1.0111483868389148.
    double tapSum = 0.0;
    for (double coefficient : decimateBy2Coefficients)
        tapSum += coefficient;
    EXPECT_DOUBLE_EQ(tapSum, 1.0111483868389148);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_GT(std::fabs(out[k] - tapSum), 1e-6) << k;
    for (size_t k = 12; k < out.size(); ++k)
        EXPECT_EQ(out[k], tapSum) << k;
}

TEST(DecimationCountTest, SixWithTwoChannelsStoresOneSamplePerSixInputs) {
    auto buffer = MakeBuffer(6, 2);
    std::vector<double> input(24, 1000.0);
    ASSERT_EQ(buffer->EnterSamples(input.data(), 12), 1);
    EXPECT_EQ(buffer->GetTotalSampleCount(), 2);
    EXPECT_EQ(ReadAll(*buffer).size(), 4u);
    ASSERT_EQ(buffer->EnterSamples(input.data(), 5), 1);
    EXPECT_EQ(buffer->GetTotalSampleCount(), 2);
    ASSERT_EQ(buffer->EnterSamples(input.data(), 1), 1);
    EXPECT_EQ(buffer->GetTotalSampleCount(), 3);
}

TEST(DecimatedSampleRateTest, InputRateDividedByEachStage) {
    struct Case {
        int32_t decimation;
        double rate;
    } cases[] = {{1, 2500.0}, {2, 1250.0}, {12, 2500.0 / 2 / 2 / 3}, {100, 2500.0 / 2 / 2 / 2 / 2 / 2 / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimation);
        auto buffer = MakeBuffer(c.decimation, 2);
        EXPECT_EQ(buffer->GetDecimatedSampleRate(0), c.rate);
        EXPECT_EQ(buffer->GetDecimatedSampleRate(1), c.rate);
    }
    CSoundDecimatingBuffer* unconfigured = new CSoundDecimatingBuffer;
    EXPECT_EQ(unconfigured->GetDecimatedSampleRate(0), 0.0);
    delete unconfigured;
}

// Phases that the oscillator passes through, one per input sample, from 0.0.
std::vector<double> OscillatorPhases(double step, int count) {
    std::vector<double> phases;
    double phase = 0.0;
    for (int i = 0; i < count; ++i) {
        phases.push_back(phase);
        phase += step;
        if (phase > kTwoPi) phase -= kTwoPi;
    }
    return phases;
}

TEST(MixingTest, UndecimatedConstantTurnsByPhaseStepPerSample) {
    const double centerFrequency = 440.0;
    auto buffer = MakeBuffer(1, 2, true, centerFrequency);
    const std::vector<double> ones(2 * 50, 1.0);
    ASSERT_EQ(buffer->EnterSamples(ones.data(), 50), 1);
    const std::vector<double> out = ReadAll(*buffer);
    ASSERT_EQ(out.size(), 200u);

    const double step = (kTwoPi / kInputRate) * centerFrequency;
    const std::vector<double> phases = OscillatorPhases(step, 50);
    for (size_t n = 0; n < phases.size(); ++n) {
        SCOPED_TRACE(n);
        const SineCosine expected = PortableSinCos(phases[n]);
        for (size_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(out[4 * n + 2 * ch], expected.cosine);
            EXPECT_EQ(out[4 * n + 2 * ch + 1], expected.sine);
        }
        // +sin: the pair turns forward, by the step, every sample.
        EXPECT_NEAR(out[4 * n], std::cos(static_cast<double>(n) * step), 1e-12);
        EXPECT_NEAR(out[4 * n + 1], std::sin(static_cast<double>(n) * step), 1e-12);
    }
}

// The README's sign convention: a tone delta Hz above the centre comes out of the mix-down at
// -delta Hz (I + jQ turns backwards), one below it at +delta Hz, with half its amplitude.
TEST(MixingTest, AToneAboveTheCentreComesOutAtANegativeFrequency) {
    constexpr double kCentre = 100.0;
    constexpr double kAmplitude = 8000.0;
    constexpr int32_t kDecimation = 6;
    constexpr int32_t kInputs = 6000;
    for (const double offset : {10.0, -10.0}) {
        SCOPED_TRACE(offset);
        auto buffer = MakeBuffer(kDecimation, 1, true, kCentre);
        std::vector<double> tone(kInputs);
        for (int32_t i = 0; i < kInputs; ++i)
            tone[static_cast<size_t>(i)] =
                kAmplitude * std::cos(kTwoPi * (kCentre + offset) * i / kInputRate);
        ASSERT_EQ(buffer->EnterSamples(tone.data(), kInputs), 1);
        const std::vector<double> out = ReadAll(*buffer);
        ASSERT_EQ(out.size(), 2u * kInputs / kDecimation);
        // After the filters have settled: the turn per output sample, and the length of I + jQ.
        double turned = 0.0;
        const size_t first = 100;
        const size_t last = out.size() / 2 - 1;
        for (size_t n = first; n < last; ++n) {
            const double i0 = out[2 * n], q0 = out[2 * n + 1], i1 = out[2 * n + 2], q1 = out[2 * n + 3];
            turned += std::atan2(q1 * i0 - i1 * q0, i1 * i0 + q1 * q0);
        }
        const double frequency =
            turned / static_cast<double>(last - first) / kTwoPi * (kInputRate / kDecimation);
        EXPECT_NEAR(frequency, -offset, 0.01);
        EXPECT_NEAR(std::hypot(out[2 * first], out[2 * first + 1]), kAmplitude / 2.0,
                    0.02 * kAmplitude / 2.0);
    }
}

TEST(MixingTest, PhaseWrapsOnlyWhenAboveTwoPi) {
    // A step of exactly 2 pi: the phase reaches 2 pi, stays there (not wrapped), and every
    // further step wraps it back to 2 pi. Wrapping at 2 pi itself would give sin 0 instead.
    auto buffer = MakeBuffer(1, 1, true, kInputRate);
    const std::vector<double> ones(4, 1.0);
    ASSERT_EQ(buffer->EnterSamples(ones.data(), 4), 1);
    const std::vector<double> out = ReadAll(*buffer);
    ASSERT_EQ(out.size(), 8u);
    const SineCosine atTwoPi = PortableSinCos(kTwoPi);
    ASSERT_NE(atTwoPi.sine, 0.0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
    for (size_t n = 1; n < 4; ++n) {
        EXPECT_EQ(out[2 * n], atTwoPi.cosine) << n;
        EXPECT_EQ(out[2 * n + 1], atTwoPi.sine) << n;
    }
}

TEST(MixingTest, InitKeepsThePhase) {
    const double centerFrequency = 300.0;
    auto buffer = MakeBuffer(1, 1, true, centerFrequency);
    const std::vector<double> ones(3, 1.0);
    ASSERT_EQ(buffer->EnterSamples(ones.data(), 3), 1);
    ASSERT_TRUE(buffer->Init(16, kInputRate, 1, centerFrequency, true, 1));
    ASSERT_EQ(buffer->EnterSamples(ones.data(), 1), 1);
    const std::vector<double> out = ReadAll(*buffer);
    ASSERT_EQ(out.size(), 2u);
    const double phase = OscillatorPhases((kTwoPi / kInputRate) * centerFrequency, 4)[3];
    EXPECT_EQ(out[0], PortableSinCos(phase).cosine);
    EXPECT_EQ(out[1], PortableSinCos(phase).sine);
}

TEST(MixingTest, ReadsExactlyCountTimesChannelsInputs) {
    // The input lives in an allocation of its exact size, so an over-read is caught.
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        auto buffer = MakeBuffer(6, channels, true, 100.0);
        auto input = std::make_unique<double[]>(static_cast<size_t>(7 * channels));
        for (int32_t i = 0; i < 7 * channels; ++i)
            input[static_cast<size_t>(i)] = i;
        ASSERT_EQ(buffer->EnterSamples(input.get(), 7), 1);
        EXPECT_EQ(buffer->GetTotalSampleCount(), 1);
    }
}

// ---- Bit-exactness against the scalar reference, and across builds ----

// 12-bit values scaled as the frame decoder scales them, from a fixed linear congruential
// sequence, so that every build feeds the same input.
std::vector<double> TwelveBitInput(size_t samples) {
    std::vector<double> input(2 * samples);
    uint32_t state = 12345u;
    for (double& value : input) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<double>(state >> 20) * 16.0 - 32768.0;
    }
    return input;
}

uint64_t Fnv1a(const std::vector<double>& values) {
    uint64_t hash = 14695981039346656037ull;
    for (double value : values) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &value, sizeof bytes);
        for (unsigned char byte : bytes) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// Expected checksums, one "name hex" per line. They were computed once from the scalar
// reference in this file; the native and the Win32 build must both reproduce them.
uint64_t ExpectedChecksum(const std::string& name) {
    std::ifstream file(std::string(VELMAR_FIXTURES_DIR) + "/cascade_checksums.txt");
    std::string key;
    std::string hex;
    while (file >> key >> hex) {
        if (key == name) return std::stoull(hex, nullptr, 16);
    }
    ADD_FAILURE() << "no checksum for " << name;
    return 0;
}

struct ExactCase {
    const char* name;
    int32_t channels;
    int32_t decimation;
    bool complexMode;
    double centerFrequency;
};

void PrintTo(const ExactCase& c, std::ostream* out) {
    *out << c.name;
}

class BitExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(BitExactTest, MatchesScalarReferenceAndStoredChecksum) {
    const ExactCase& c = GetParam();
    constexpr size_t kSamples = 120000;
    const std::vector<double> input = TwelveBitInput(kSamples);
    const size_t channels = static_cast<size_t>(c.channels);

    ReferenceDecimator reference(c.decimation, c.channels, c.complexMode, kInputRate, c.centerFrequency);
    const std::vector<double> expected = reference.Enter(input.data(), static_cast<int32_t>(kSamples));

    // Uneven call sizes cross the chain's internal blocks at every offset.
    auto buffer = MakeBuffer(c.decimation, c.channels, c.complexMode, c.centerFrequency, 1 << 17);
    const int32_t callSizes[] = {1025, 1, 7, 300, 256, 257, 2, 4096, 511};
    size_t done = 0;
    for (size_t call = 0; done < kSamples; ++call) {
        const size_t size = std::min<size_t>(static_cast<size_t>(callSizes[call % 9]), kSamples - done);
        ASSERT_EQ(buffer->EnterSamples(&input[channels * done], static_cast<int32_t>(size)), 1);
        done += size;
    }
    const std::vector<double> actual = ReadAll(*buffer);

    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), sizeof(double) * actual.size()), 0);
    EXPECT_EQ(Fnv1a(expected), ExpectedChecksum(c.name)) << std::hex << Fnv1a(expected);
    EXPECT_EQ(Fnv1a(actual), ExpectedChecksum(c.name)) << std::hex << Fnv1a(actual);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BitExactTest,
    ::testing::Values(ExactCase{"real96", 2, 96, false, 0.0}, ExactCase{"real2592", 2, 2592, false, 0.0},
                      ExactCase{"complex96", 2, 96, true, 437.0},
                      ExactCase{"complex2592", 2, 2592, true, 437.0},
                      ExactCase{"complex1", 2, 1, true, 1234.5}, ExactCase{"mono_real96", 1, 96, false, 0.0},
                      ExactCase{"mono_complex12", 1, 12, true, 3100.0}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

}  // namespace
