// The demo's report stands on these: decoding each raw format back to the program's scale,
// levels, the strongest frequency of a spectrum, and the rate measured from file arrivals.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/sound_decimating_buffer.h"
#include "tools/arrival_log.h"
#include "tools/capture_samples.h"
#include "tools/capture_spectrum.h"

namespace {

// One raw value and what it must decode to. The number of bytes has to match the format's
// bytesPerValue, which the test asserts before decoding.
struct DecodeCase {
    int32_t code;
    std::vector<unsigned char> bytes;  // one value, little-endian
    double expected;
};

TEST(CaptureSamples, DecodesEachFormatLittleEndianOnTheProgramsScale) {
    // The expected values share a 16-bit scale: an unsigned byte becomes (byte - 128) * 256, so 0
    // gives -32768 and 255 gives 32512. The bytes 34 12 are 0x1234, or 4660. The last two rows are
    // the IEEE float and double patterns of 1234.5 and -1234.5, taken over unscaled.
    const DecodeCase cases[] = {
        {1, {128}, 0.0},
        {1, {0}, -32768.0},
        {1, {255}, 32512.0},
        {2, {0x34, 0x12}, 4660.0},
        {2, {0x00, 0x80}, -32768.0},
        {2, {0xFF, 0x7F}, 32767.0},
        {5, {0x00, 0x50, 0x9A, 0x44}, 1234.5},
        {6, {0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x93, 0xC0}, -1234.5},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        const SampleFormat* format = FindSampleFormat(c.code);
        ASSERT_NE(format, nullptr);
        ASSERT_EQ(static_cast<size_t>(format->bytesPerValue), c.bytes.size());
        const CaptureComponents capture = DecodeCapture(c.bytes, *format, 1);
        ASSERT_EQ(capture.SampleCount(), 1);
        // Comparing doubles exactly is sound here, because each expected value, 1234.5 included,
        // has an exact binary form.
        EXPECT_EQ(capture.component[0][0], c.expected);
    }
}

TEST(CaptureSamples, KnowsOnlyTheFourFormatsTheProgramWrites) {
    // 3 and 4 lie between the accepted codes 2 and 5, so a mere range check from 1 to 6 would fail
    // here.
    for (const int32_t code : {0, 3, 4, 7, -1}) {
        EXPECT_EQ(FindSampleFormat(code), nullptr) << code;
    }
}

TEST(CaptureSamples, SplitsInterleavedComponentsAndCountsACutShortTail) {
    // Three 16-bit samples of two components (1, -1), (2, -2), (3, -3), then one stray byte.
    std::vector<unsigned char> bytes;
    for (int16_t i = 1; i <= 3; ++i) {
        // The cast is needed: -i is promoted to int, and a braced list mixing int16_t and int has
        // no single element type for the loop to deduce.
        for (const int16_t value : {i, static_cast<int16_t>(-i)}) {
            unsigned char le[2];
            std::memcpy(le, &value, 2);  // the test machine is little-endian, like the file
            bytes.insert(bytes.end(), le, le + 2);
        }
    }
    bytes.push_back(0x7F);
    // Two components of 2 bytes make 4 bytes a sample, so the 13 bytes hold three whole samples
    // and a remainder of 1.
    const CaptureComponents capture = DecodeCapture(bytes, *FindSampleFormat(2), 2);
    ASSERT_EQ(capture.SampleCount(), 3);
    EXPECT_EQ(capture.trailingBytes, 1);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(capture.component[0][i], static_cast<double>(i + 1));
        EXPECT_EQ(capture.component[1][i], -static_cast<double>(i + 1));
    }
}

// Sample i stands for the time i / rate and the phase starts at zero. At rate 1000 a 50 Hz tone
// has 20 samples a period, so sample 5 hits the crest exactly; the peak checks below rely on that.
std::vector<double> Tone(size_t count, double rate, double frequency, double amplitude, double offset) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] =
            offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    }
    return values;
}

TEST(CaptureSpectrum, LevelsSeparateTheMeanFromTheSwing) {
    const double amplitude = 4000.0;
    const double offset = 16384.0;
    // A whole number of periods, so the sine's own mean is zero.
    const std::vector<double> values = Tone(1000, 1000.0, 50.0, amplitude, offset);
    const ChannelLevels levels = MeasureLevels(values);
    EXPECT_NEAR(levels.mean, offset, 1e-6);
    EXPECT_NEAR(levels.acRms, amplitude / std::sqrt(2.0), 1e-6);
    // Mean and swing add as squares: 16384 squared plus 4000 squared / 2 gives a root of about
    // 16626, while the swing alone is about 2828.
    EXPECT_NEAR(levels.rms, std::sqrt(offset * offset + amplitude * amplitude / 2.0), 1e-6);
    EXPECT_NEAR(levels.peak, offset + amplitude, 1e-6);

    // With the offset below zero the farthest value is -16384 - 4000 = -20384, so a plain maximum
    // would give -12384 instead of 20384.
    const ChannelLevels negative = MeasureLevels(Tone(1000, 1000.0, 50.0, amplitude, -offset));
    EXPECT_NEAR(negative.peak, offset + amplitude, 1e-6);  // a magnitude
}

struct ToneCase {
    size_t count;
    double rate;
    double frequency;
};

TEST(CaptureSpectrum, FindsTheStrongestToneWithinHalfABinDespiteALargeOffset) {
    // In the first row 50 Hz lies at 50 * 4096 / 416.666 = 491.52 bins, almost midway between two,
    // so the tone's strength is shared by both and the nearer one, 492, must still win.
    const ToneCase cases[] = {
        {4096, 416.666, 50.0},  // the demo's rate and tones, off the bin grid
        {4096, 416.666, 130.0},
        {2501, 2500.0, 1.0},    // odd length, one bin above DC
        {1000, 1000.0, 499.0},  // one bin below Nyquist
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.frequency);
        // A weaker second tone must not win, nor the DC offset.
        std::vector<double> values = Tone(c.count, c.rate, c.frequency, 3000.0, 16384.0);
        const std::vector<double> weaker = Tone(c.count, c.rate, c.rate / 7.0, 1000.0, 0.0);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] += weaker[i];
        }
        const AmplitudeSpectrum spectrum = ComputeSpectrum(values, c.rate);
        EXPECT_DOUBLE_EQ(spectrum.binWidth, c.rate / static_cast<double>(c.count));
        // A real signal's spectrum needs just the bins from 0 Hz to half the rate: 2049 for 4096
        // samples, and 1251 for 2501, as the division rounds down.
        EXPECT_EQ(spectrum.amplitude.size(), c.count / 2 + 1);
        const auto strongest = StrongestFrequency(spectrum);
        ASSERT_TRUE(strongest.has_value());
        EXPECT_LE(std::fabs(*strongest - c.frequency), spectrum.binWidth / 2.0 + 1e-9);
    }
}

TEST(CaptureSpectrum, ReadsTheAmplitudeOfABinCentredTone) {
    const double rate = 1000.0;
    const double amplitude = 2500.0;
    const std::vector<double> values = Tone(1000, rate, 125.0, amplitude, 100.0);
    const AmplitudeSpectrum spectrum = ComputeSpectrum(values, rate);
    // 1000 samples at rate 1000 make bins 1 Hz wide, so index 125 is 125 Hz. The tone fills whole
    // periods and leaks into no other bin, and the bin must show the full amplitude, not half of
    // it.
    EXPECT_NEAR(spectrum.amplitude[125], amplitude, amplitude * 1e-9);
    EXPECT_NEAR(spectrum.amplitude[0], 0.0, 1e-6);  // the mean is removed
}

TEST(CaptureSpectrum, HasNoStrongestFrequencyWithoutSamples) {
    // A single sample equals its own mean, so nothing is left once the mean is removed.
    for (const size_t count : {size_t{0}, size_t{1}}) {
        const AmplitudeSpectrum spectrum = ComputeSpectrum(std::vector<double>(count, 5.0), 1000.0);
        EXPECT_FALSE(StrongestFrequency(spectrum).has_value()) << count;
    }
}

struct ComplexToneCase {
    size_t count;
    double rate;
    double frequency;  // of e^(+j 2 pi f t); negative turns the other way
};

TEST(CaptureSpectrum, PlacesAComplexToneOnItsSignedFrequency) {
    const ComplexToneCase cases[] = {
        {4096, 416.666, 30.0},
        {4096, 416.666, -50.0},
        {1001, 1000.0, -499.0},  // odd length: the most negative bin
        {1000, 1000.0, 1.0},     // one bin above 0 Hz
    };
    for (const ComplexToneCase& c : cases) {
        SCOPED_TRACE(c.frequency);
        const double amplitude = 5000.0;
        std::vector<double> inPhase(c.count);
        std::vector<double> quadrature(c.count);
        for (size_t i = 0; i < c.count; ++i) {
            const double phase = 2.0 * std::numbers::pi * c.frequency * static_cast<double>(i) / c.rate;
            // The two constant parts differ in size and sign, so each component needs its own mean
            // removed; otherwise a strong 0 Hz bin would remain.
            inPhase[i] = 300.0 + amplitude * std::cos(phase);
            quadrature[i] = -700.0 + amplitude * std::sin(phase);
        }
        const AmplitudeSpectrum spectrum = ComputeComplexSpectrum(inPhase, quadrature, c.rate);
        EXPECT_EQ(spectrum.amplitude.size(), c.count);
        // The bins run from negative to positive frequency with 0 Hz at index count / 2: index
        // 2048 for 4096 samples, 500 for 1001.
        EXPECT_DOUBLE_EQ(spectrum.FrequencyOf(c.count / 2), 0.0);
        const auto strongest = StrongestFrequency(spectrum);
        ASSERT_TRUE(strongest.has_value());
        EXPECT_LE(std::fabs(*strongest - c.frequency), spectrum.binWidth / 2.0 + 1e-9);

        const ChannelLevels levels = MeasureComplexLevels(inPhase, quadrature);
        // The swing of a complex tone has constant magnitude, so its RMS is the amplitude itself,
        // without the division by the root of 2 that a real sine needs.
        EXPECT_NEAR(levels.acRms, amplitude, amplitude * 1e-3);
        // The mean is the length of the vector (300, -700), about 761.6. The tolerance is wide
        // because some of the tones do not fill whole periods and add a few units of their own.
        EXPECT_NEAR(levels.mean, std::hypot(300.0, 700.0), 10.0);
    }
}

// The program's own mix-down and filters, fed a real tone on each side of the centre: the
// strongest I/Q frequency, taken back through the mirror, is the tone's.
TEST(CaptureSpectrum, TracesAMixedDownToneBackToItsInputFrequency) {
    const double centre = 100.0;
    const double inputRate = 2500.0;
    // Both tones are 30 Hz from the centre, so only the sign of the mixed-down frequency tells
    // them apart; a wrong sign would report 130 for 70.
    for (const double tone : {70.0, 130.0}) {
        SCOPED_TRACE(tone);
        CSoundDecimatingBuffer buffer;
        ASSERT_TRUE(buffer.Init(4096, inputRate, 6, centre, true, 2));
        const double rate = buffer.GetDecimatedSampleRate(0);
        std::vector<double> input;
        for (int i = 0; i < 2048 * 6; ++i) {
            const double value = 8000.0 * std::sin(2.0 * std::numbers::pi * tone * i / inputRate);
            input.push_back(value);
            input.push_back(value);
        }
        // The count is in pairs, not single values: each input value was pushed twice, once for
        // each of two interleaved channels.
        buffer.EnterSamples(input.data(), static_cast<int32_t>(input.size() / 2));
        std::vector<double> samples(2048 * 4);
        int64_t cursor = 0;
        const int32_t got = buffer.ReadSamples(2048, cursor, samples.data());
        // Fewer than the 2048 samples asked for may come back, so the code below goes by the
        // returned count. More than 1000 keep a bin narrower than a thousandth of the rate.
        ASSERT_GT(got, 1000);
        std::vector<double> inPhase;
        std::vector<double> quadrature;
        for (int32_t i = 0; i < got; ++i) {
            // Each sample read takes four doubles; the first two are the in-phase and quadrature
            // parts used here.
            inPhase.push_back(samples[static_cast<size_t>(i) * 4]);
            quadrature.push_back(samples[static_cast<size_t>(i) * 4 + 1]);
        }
        const AmplitudeSpectrum spectrum = ComputeComplexSpectrum(inPhase, quadrature, rate);
        const auto strongest = StrongestFrequency(spectrum);
        ASSERT_TRUE(strongest.has_value());
        EXPECT_LE(std::fabs(InputFrequencyOfMixedDown(*strongest, centre) - tone), spectrum.binWidth);
    }
}

TEST(ArrivalLog, TakesOnlyTimedFileLines) {
    const std::string log =
        "100.25 file 1: 1024 bytes\n"
        "garbage\n"
        "100.50 file 2: 2048 bytes\n"
        "file 3: 4096 bytes\n"              // no time: not counted
        "100.75 file 3: 512 bytes extra\n"  // not the consumer's line
        "101.00 files 2 bytes 3072\n"       // the summary
        "101.10 2026-12-17T12:34:56.789+01:00 file 4: 8 bytes\n"  // the consumer's own stamp
        "101.15 2026-12-17T12:34:56.789+01:00 files 4 bytes 3080\n"
        "101.25 file 4: 4 bytes";           // no final newline
    const std::vector<FileArrival> arrivals = ParseArrivalLog(log);
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_DOUBLE_EQ(arrivals[0].time, 100.25);
    EXPECT_EQ(arrivals[0].bytes, 1024);
    EXPECT_DOUBLE_EQ(arrivals[1].time, 100.50);
    EXPECT_EQ(arrivals[1].bytes, 2048);
    // The time is the number at the front of the line, even where the consumer's own stamp follows
    // it.
    EXPECT_DOUBLE_EQ(arrivals[2].time, 101.10);
    EXPECT_EQ(arrivals[2].bytes, 8);
    EXPECT_DOUBLE_EQ(arrivals[3].time, 101.25);
    EXPECT_EQ(arrivals[3].bytes, 4);
}

TEST(ArrivalLog, RateLeavesOutTheFirstFileWhoseSamplesPredateTheClock) {
    // 4 bytes a sample: the first file's 4000 samples must not count.
    const std::vector<FileArrival> arrivals = {{10.0, 16000}, {10.5, 800}, {12.0, 1600}};
    // The first arrival only starts the clock: 2400 bytes / 4 = 600 samples over 12.0 - 10.0 = 2
    // seconds give 300 a second. Counting its 4000 samples too would give 2300.
    const auto rate = MeasureRate(arrivals, 4);
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(rate->samples, (800 + 1600) / 4);
    EXPECT_DOUBLE_EQ(rate->seconds, 2.0);
    EXPECT_DOUBLE_EQ(rate->samplesPerSecond, 300.0);
}

TEST(ArrivalLog, NoRateWithoutTwoFilesApartInTime) {
    const std::vector<std::vector<FileArrival>> cases = {
        {},
        {{1.0, 400}},
        {{1.0, 400}, {1.0, 400}},
        {{2.0, 400}, {1.0, 400}},
    };
    // The last two cases span zero and negative time, where a division would give an infinite or a
    // negative rate.
    for (const auto& arrivals : cases) {
        EXPECT_FALSE(MeasureRate(arrivals, 4).has_value()) << arrivals.size();
    }
}

}  // namespace
