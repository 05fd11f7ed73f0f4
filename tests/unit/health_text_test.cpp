/*
 * Checks the text that turns the stream's counters, loss causes, input rate and newest sample into
 * a readable block or a single status line. The snapshot from AnEveningsRun goes through
 * FormatHealthBlock, by way of Block, or through FormatHealthStatusLine, and the result is
 * compared with literal text. Tests of a single line start from the same snapshot, replace one
 * field and cut that line out of the block. The last two tests turn to the buffer: the longest
 * values must fit, and a short buffer must end up terminated.
 */
#include "health/health_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The numbers agree with each other, so change them together: 112640130 written, 8000 + 192 lost
// and 6000 off add up to the 112654322 made, and the newest sample is number 112654321 because
// numbering starts at zero. The expected strings below spell these values out and must follow any
// edit here.
HealthSnapshot AnEveningsRun() {
    HealthSnapshot health;
    health.counts.framesDecoded = 90123456;
    health.counts.bytesSkipped = 1234;
    health.counts.resyncs = 17;
    health.counts.portFailures = 2;
    health.counts.portReopenings = 1;
    health.counts.portAwayMs = 65432;
    health.counts.samplesLost = 8192;
    health.counts.lossEvents = 3;
    health.counts.filesHandedOver = 4021;
    health.counts.longestConsumerWaitMs = 12345;
    health.counts.notConsumedMs = 98765;
    health.counts.framesLostSkipped = 300;
    health.counts.framesLostPortAway = 163580;
    health.counts.framesLostSilent = 2500;
    health.counts.framesLostOverrun = 45000;
    health.counts.stalls = 1;
    health.sinks.made = 112654322;
    health.sinks.handOff.written = 112640130;
    health.sinks.handOff.lost[static_cast<int>(SinkLossCause::RingOverwritten)] = 8000;
    health.sinks.handOff.lost[static_cast<int>(SinkLossCause::Stopped)] = 192;
    health.sinks.handOff.off = 6000;
    health.sinks.archive.written = 112654322;
    // The span is rounded to whole seconds, so 119.9 prints as 120 s. The millisecond counters are
    // cut instead: 98765 ms prints as 98.7 s.
    health.rate = InputRateReading{RatePhase::Settled, 2525.5, 119.9};
    health.nominalDecimatedRate = 1250.0;
    // 2026-12-17T20:31:05.123999999Z (day 20804 since 1970), to within 1.35 ms.
    health.latest.number = 112654321;
    // 20804 days of 86400 s, then 73865.123999999 s into the day, which is 20 h 31 min 5 s. The
    // nines after .123 would turn it into .124 if the milliseconds were rounded.
    health.latest.time = SampleTime{true, 20804LL * 86400 * 1000000000 + 73865123999999LL, 1350000};
    return health;
}

std::string Block(const HealthSnapshot& health, const char* lineEnd) {
    char text[kHealthBlockSize];
    const size_t length = FormatHealthBlock(health, lineEnd, text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

TEST(HealthText, TheBlockReportsEveryCounterAndTheMeasuredRates) {
    EXPECT_EQ(Block(AnEveningsRun(), "\r\n"),
              "Stream since start:\r\n"
              "Frames decoded: 90123456, bytes skipped: 1234, resyncs: 17\r\n"
              "Port failures: 2, reopenings: 1, away: 65.4 s\r\n"
              "Frames lost on the line: 300 with skipped bytes, about 163580 with the port away, about 2500 on "
              "a silent line, about 45000 overrun in stalls\r\n"
              "Stalls (velmar did not run): 1\r\n"
              "Samples made: 112654322\r\n"
              // Only the causes that lost samples; off only when there are.
              "Hand-off: written 112640130, lost 8192 (ring_overwritten 8000, stopped 192), off 6000\r\n"
              "Archive: written 112654322, lost 0\r\n"
              "Files handed over: 4021, longest wait for the consumer: 12.3 s, not consumed: 98.7 s\r\n"
              // 2525.5 / 2500 = 1.0102; half of it after a decimation by two.
              "Input rate: 2525.50 Hz (+10200 ppm, +1.020 %), fit over 120 s, decimated 1262.75 "
              "samples/second\r\n"
              // Milliseconds truncated; the uncertainty rounded up to the tenth.
              "Latest sample: 112654321 at 2026-12-17T20:31:05.123Z +/- 1.4 ms\r\n");
}

TEST(HealthText, TheLatestSampleSaysWhatIsKnownOfIt) {
    struct Case {
        LatestSample latest;
        const char* line;
    };
    // Sample 0 is a real sample and differs from having none. One nanosecond of uncertainty prints
    // as 0.1 ms and 1016000001 ns as 1016.1 ms, so the text does not claim more precision than the
    // snapshot holds.
    const Case cases[] = {
        {LatestSample{}, "Latest sample: none yet"},
        {LatestSample{41, SampleTime{}}, "Latest sample: 41, not dated yet"},
        {LatestSample{0, SampleTime{true, 0, 1}}, "Latest sample: 0 at 1970-01-01T00:00:00.000Z +/- 0.1 ms"},
        {LatestSample{7, SampleTime{true, 1000000000, 1016000001}},
         "Latest sample: 7 at 1970-01-01T00:00:01.000Z +/- 1016.1 ms"},
    };
    for (const Case& c : cases) {
        HealthSnapshot health = AnEveningsRun();
        health.latest = c.latest;
        const std::string text = Block(health, "\n");
        const size_t last = text.rfind("Latest sample: ");
        ASSERT_NE(last, std::string::npos);
        // The text is taken from the label to the end of the block, so this also requires the
        // sample's line to be the last one.
        EXPECT_EQ(text.substr(last), std::string(c.line) + "\n");
    }
}

TEST(HealthText, TheRateSaysHowFarItHasGot) {
    struct Case {
        InputRateReading rate;
        const char* line;
    };
    // The deviation is taken against 2500 frames a second and applied to the nominal 1250: 2487.5
    // / 2500 = 0.995, hence -5000 ppm and 1243.75. While measuring, neither a rate nor the 4.2 s
    // reached so far is printed.
    const Case cases[] = {
        {{RatePhase::Measuring, 0.0, 4.2}, "Input rate: measuring (a first estimate after 10 s of frames)"},
        {{RatePhase::Preliminary, 2487.5, 30.04},
         "Input rate: 2487.50 Hz (-5000 ppm, -0.500 %), preliminary over 30 s, decimated 1243.75 "
         "samples/second"},
        {{RatePhase::Settled, 2500.0, 120.0},
         "Input rate: 2500.00 Hz (+0 ppm, +0.000 %), fit over 120 s, decimated 1250.00 samples/second"},
    };
    for (const Case& c : cases) {
        HealthSnapshot health = AnEveningsRun();
        health.rate = c.rate;
        const std::string text = Block(health, "\n");
        const size_t last = text.rfind("Input rate: ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(text.substr(last, text.find('\n', last) + 1 - last), std::string(c.line) + "\n");
    }
}

TEST(HealthText, TheStatusLineHasTheRateAndTheLosses) {
    char line[256];
    FormatHealthStatusLine(AnEveningsRun(), line, sizeof line);
    EXPECT_STREQ(
        line,
        "Input rate: 2525.50 Hz (+10200 ppm, +1.020 %), fit over 120 s | lost 8192 samples in 3 event(s) | "
        "skipped 1234 bytes | latest sample 112654321 at 2026-12-17T20:31:05.123Z +/- 1.4 ms");
}

// Every counter at its largest and a rate far beyond any line's still fit whole.
TEST(HealthText, TheLongestValuesFit) {
    HealthSnapshot health;
    const int64_t most = std::numeric_limits<int64_t>::max();
    for (int64_t* counter :
         {&health.counts.framesDecoded, &health.counts.bytesSkipped, &health.counts.resyncs,
          &health.counts.portFailures, &health.counts.portReopenings, &health.counts.portAwayMs,
          &health.counts.samplesLost, &health.counts.lossEvents, &health.counts.filesHandedOver,
          &health.counts.longestConsumerWaitMs, &health.counts.notConsumedMs, &health.counts.framesLostSkipped,
          &health.counts.framesLostPortAway, &health.counts.framesLostSilent, &health.sinks.made,
          &health.sinks.handOff.written, &health.sinks.handOff.off, &health.sinks.archive.written,
          &health.sinks.archive.off}) {
        *counter = most;
    }
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        // The block prints the sum of the causes, so each gets an equal share; the full maximum in
        // each would overflow that total.
        health.sinks.handOff.lost[cause] = most / kSinkLossCauses;
        health.sinks.archive.lost[cause] = most / kSinkLossCauses;
    }
    health.rate = InputRateReading{RatePhase::Preliminary, 1e9, 59.9};
    health.nominalDecimatedRate = 2500.0;
    health.latest = LatestSample{most, SampleTime{true, most, most}};
    const std::string text = Block(health, "\r\n");
    // A cut text would be exactly kHealthBlockSize - 1 characters long, so a shorter one has not
    // reached the end of the buffer.
    EXPECT_LT(text.size(), kHealthBlockSize - 1);
    EXPECT_NE(text.find(", decimated 1000000000.00 samples/second\r\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" ms\r\n")) << text;
    EXPECT_NE(text.find("away: 9223372036854775.8 s"), std::string::npos) << text;
}

// A buffer too small is filled, cut and terminated, never overrun.
TEST(HealthText, ASmallBufferIsCutAndTerminated) {
    char text[40];
    std::memset(text, 'z', sizeof text);
    const size_t length = FormatHealthBlock(AnEveningsRun(), "\n", text, sizeof text);
    // 39 characters and the terminator: 20 for the first line with its line end, 19 for "Frames
    // decoded: 901". The return value is the length written, not the length the whole block would
    // need.
    EXPECT_EQ(length, sizeof text - 1);
    EXPECT_EQ(std::strlen(text), length);
    EXPECT_EQ(std::string(text), std::string("Stream since start:\nFrames decoded: 901"));
}

}  // namespace
