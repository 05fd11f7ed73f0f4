/*
 * Tests the two halves of a simulated serial line: packing a pair of channel codes into four
 * bytes, with optional stray and lost bytes, and generating those codes from a level, tones and
 * noise. Encode turns the byte encoder's output buffer into a vector, so added or dropped bytes
 * show up in its size. One test passes the bytes through the real decoder, whose state is global
 * and has to be reset between pairs. The fault tests depend on the zero-based frame index, and the
 * signal tests on calling NextFrame once per frame in order.
 */
#include "tools/frame_signal.h"
#include "tools/frame_stream.h"

#include "serial/frame_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Frame {
    int32_t channel1;
    int32_t channel2;
};

std::vector<uint8_t> Encode(Frame frame, int64_t index, const LineFaults& faults) {
    uint8_t out[kMaxFrameBytes];
    const int32_t values[2] = {frame.channel1, frame.channel2};
    const int length = EncodeFrame(values, index, faults, out);
    // Pointers cannot convert to uint8_t elements, so these braces choose the iterator-range
    // constructor and copy just the `length` bytes written.
    return {out, out + length};
}

TEST(FrameStream, EveryValuePairSurvivesTheProgramsDecoder) {
    const LineFaults clean;
    // The values sit on both sides of the low-byte boundary (0x0FF, 0x100) and at the ends of the
    // 12-bit range, where a misplaced bit in the packing would show.
    for (int32_t channel1 : {0, 1, 0x0FF, 0x100, 0x800, 0xF00, 0xFFE, 4095}) {
        for (int32_t channel2 : {0, 0x0FF, 0x100, 0xA5A, 4095}) {
            // Staged values live in the global decoder, so without the reset the count of 2 below
            // would not belong to this pair alone.
            ResetFrameDecoder();
            const std::vector<uint8_t> bytes = Encode({channel1, channel2}, 0, clean);
            ASSERT_EQ(bytes.size(), 4u);
            DecodeSerialBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
            ASSERT_EQ(frameDecoder.stagedCount, 2);
            // The decoder stages each code times 8, so 4095 becomes 32760. These products are
            // exact in a double, which allows plain equality.
            EXPECT_EQ(frameDecoder.staging[0], channel1 * 8.0);
            EXPECT_EQ(frameDecoder.staging[1], channel2 * 8.0);
        }
    }
}

TEST(FrameStream, StrayBytesFollowEveryNthFrame) {
    LineFaults faults;
    faults.strayEvery = 3;
    faults.strayByte = 0x42;
    for (int64_t index = 0; index < 9; ++index) {
        const std::vector<uint8_t> bytes = Encode({0x123, 0x456}, index, faults);
        // Counting starts at one: with strayEvery 3, the frames at index 2, 5 and 8 carry the
        // extra byte.
        const bool stray = (index + 1) % 3 == 0;
        ASSERT_EQ(bytes.size(), stray ? 5u : 4u) << "frame " << index;
        if (stray) {
            EXPECT_EQ(bytes.back(), 0x42);
        }
        EXPECT_EQ(bytes[0], 0xFF);
    }
}

TEST(FrameStream, LostBytesRotateThroughAllFourPositions) {
    LineFaults faults;
    faults.loseEvery = 2;
    const std::vector<uint8_t> whole = Encode({0x123, 0x456}, 0, LineFaults{});
    std::vector<int> droppedPositions;
    for (int64_t index = 0; index < 16; ++index) {
        const std::vector<uint8_t> bytes = Encode({0x123, 0x456}, index, faults);
        if ((index + 1) % 2 != 0) {
            EXPECT_EQ(bytes, whole) << "frame " << index;
            continue;
        }
        ASSERT_EQ(bytes.size(), 3u) << "frame " << index;
        for (int position = 0; position < 4; ++position) {
            std::vector<uint8_t> expected = whole;
            expected.erase(expected.begin() + position);
            // Removing either of two equal neighbouring bytes gives the same result, so one loss
            // would then record two positions. The frame used here must have differing neighbours.
            if (bytes == expected) droppedPositions.push_back(position);
        }
    }
    // Indexes 1, 3, ... 15 lose a byte, which makes eight losses and two full rounds.
    EXPECT_EQ(droppedPositions, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
}

// The report a test holds a receiver's counts against: it must equal the bytes the encoder
// really added and dropped, for any frame count and either fault alone or both together.
TEST(FrameStream, TheInjectedReportEqualsTheBytesAddedAndDropped) {
    // Zero switches a fault off. 5/4 over 203 frames gives 40 strays and 50 losses, some in the
    // same frame; 7/7 stops just before and exactly at the first fault.
    const struct {
        int64_t strayEvery, loseEvery, frames;
    } cases[] = {{0, 0, 100}, {1, 0, 37}, {0, 1, 37}, {3, 0, 100}, {0, 7, 100}, {5, 4, 203}, {7, 7, 6}, {7, 7, 7}};
    for (const auto& c : cases) {
        LineFaults faults;
        faults.strayEvery = c.strayEvery;
        faults.loseEvery = c.loseEvery;
        int64_t added = 0;
        int64_t dropped = 0;
        for (int64_t index = 0; index < c.frames; ++index) {
            const std::vector<uint8_t> bytes = Encode({0x123, 0x456}, index, faults);
            // Four bytes mean either an untouched frame or a stray together with a loss, and only
            // the last byte tells them apart. This needs a frame whose own last byte differs from
            // strayByte.
            const bool hasStray = bytes.size() == 5 || (bytes.size() == 4 && bytes.back() == faults.strayByte);
            added += hasStray ? 1 : 0;
            // The stray is taken off before counting: four bytes ending in a stray leave three of
            // the frame's own, so one was dropped.
            dropped += 4 - (static_cast<int64_t>(bytes.size()) - (hasStray ? 1 : 0));
        }
        const InjectedFaults injected = FaultsInjected(c.frames, faults);
        EXPECT_EQ(injected.strayBytes, added) << c.strayEvery << "/" << c.loseEvery << " over " << c.frames;
        EXPECT_EQ(injected.lostBytes, dropped) << c.strayEvery << "/" << c.loseEvery << " over " << c.frames;
    }
}

struct SignalCase {
    std::string name;
    ChannelSignal channel;
    // When true, codes are offset by 2048: -1000 is sent as 1048 and silence as 2048.
    bool signedCoding;
    std::vector<int32_t> firstValues;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// SignalCase.
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameSignalTest : public ::testing::TestWithParam<SignalCase> {};

// At 2500 frames/s a 625 Hz tone is sampled at its quarter periods: 0, peak, 0, trough.
TEST_P(FrameSignalTest, ProducesTheCodedLevels) {
    const SignalCase& c = GetParam();
    const ChannelSignal channels[2] = {c.channel, ChannelSignal{}};
    FrameSignal signal(channels, 2500.0, c.signedCoding, 1);
    for (size_t i = 0; i < c.firstValues.size(); ++i) {
        int32_t values[2];
        signal.NextFrame(values);
        EXPECT_EQ(values[0], c.firstValues[i]) << "frame " << i;
        EXPECT_EQ(values[1], c.signedCoding ? 2048 : 0) << "the silent channel, frame " << i;
    }
}

// Clamping acts on the finished code: 3500 + 1000 gives 4095, and with the signed offset 2048 -
// 3000 gives 0. Case names become test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Levels, FrameSignalTest,
    ::testing::Values(
        SignalCase{"DcUnsigned", {1000.0, {}, 0.0}, false, {1000, 1000, 1000}},
        SignalCase{"DcSignedIsOffsetBinary", {-1000.0, {}, 0.0}, true, {1048, 1048, 1048}},
        SignalCase{
            "ToneAtQuarterPeriods", {2048.0, {{625.0, 1000.0}}, 0.0}, false, {2048, 3048, 2048, 1048, 2048}},
        SignalCase{
            "ClampedAboveFullScale", {3500.0, {{625.0, 1000.0}}, 0.0}, false, {3500, 4095, 3500, 2500}},
        SignalCase{"ClampedBelowZero", {0.0, {{625.0, 3000.0}}, 0.0}, true, {2048, 4095, 2048, 0}}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// Returns 200 frames as 400 interleaved codes, the first channel at even positions. Both channels
// get identical settings, and the mid-scale level keeps the noise far from the clamps.
std::vector<int32_t> NoiseRun(uint64_t seed, double sigma) {
    ChannelSignal noisy;
    noisy.dc = 2048.0;
    noisy.noiseAmplitude = sigma;
    const ChannelSignal channels[2] = {noisy, noisy};
    FrameSignal signal(channels, 2500.0, false, seed);
    std::vector<int32_t> run;
    for (int i = 0; i < 200; ++i) {
        int32_t values[2];
        signal.NextFrame(values);
        run.push_back(values[0]);
        run.push_back(values[1]);
    }
    return run;
}

TEST(FrameSignalNoise, IsRepeatableForASeedAndDiffersBetweenSeedsAndChannels) {
    const std::vector<int32_t> first = NoiseRun(7, 20.0);
    EXPECT_EQ(NoiseRun(7, 20.0), first);
    EXPECT_NE(NoiseRun(8, 20.0), first);

    int channelsEqual = 0;
    double sumSquares = 0.0;
    for (size_t i = 0; i < first.size(); i += 2) {
        if (first[i] == first[i + 1]) ++channelsEqual;
        sumSquares += (first[i] - 2048.0) * (first[i] - 2048.0);
    }
    // Rounded codes can coincide by chance, so a few equal pairs among the 200 are tolerated.
    EXPECT_LT(channelsEqual, 20) << "the two channels carry the same noise";
    // Only the first channel was summed, hence half the size. The deviation is taken from the set
    // level of 2048 rather than the run's mean, so a shifted level would also raise it.
    const double sigma = std::sqrt(sumSquares / (first.size() / 2));
    EXPECT_GT(sigma, 15.0);
    EXPECT_LT(sigma, 25.0);
}

}  // namespace
