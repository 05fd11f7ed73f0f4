/*
 * Turns a health snapshot into text, either as a block of several lines or as one status line.
 * Both append piece by piece to a TextAppender over the caller's buffer. The helpers here add
 * fragments without a line end, so the two formats can share them and the block alone places its
 * breaks.
 */
#include "health/health_text.h"

#include "base/text_appender.h"
#include "health/timestamp_text.h"

#include <cmath>

namespace {

// int64_t is long on some platforms and long long on others, while %lld in a variadic call needs
// exactly long long.
long long Whole(int64_t value) {
    return static_cast<long long>(value);
}

// Milliseconds as seconds with one decimal, truncated.
void AppendSeconds(TextAppender& out, int64_t milliseconds) {
    // 1999 ms gives 1 and 999 / 100 = 9, so "1.9 s"; nothing is rounded up.
    out.Append("%lld.%01lld s", Whole(milliseconds / 1000), Whole(milliseconds % 1000 / 100));
}

void AppendRate(TextAppender& out, const HealthSnapshot& health) {
    const InputRateReading& rate = health.rate;
    if (rate.phase == RatePhase::Measuring) {
        out.Append("measuring (a first estimate after %.0f s of frames)", kFirstEstimateSeconds);
        return;
    }
    // At 2501 frames a second against the nominal 2500 this is 400 ppm, and dividing by 1e4 turns
    // it into percent: +0.040 %.
    const double ppm = DeviationPpm(rate.framesPerSecond);
    out.Append("%.2f Hz (%+.0f ppm, %+.3f %%), %s over %.0f s", rate.framesPerSecond, ppm, ppm / 1e4,
               rate.phase == RatePhase::Preliminary ? "preliminary" : "fit", rate.spanSeconds);
}

// "123456 at 2026-12-17T20:31:05.123Z +/- 1.4 ms": the sample's number and its UTC time, with
// the uncertainty rounded up to the tenth of a millisecond.
void AppendLatestSample(TextAppender& out, const LatestSample& latest) {
    // A negative number stands for no sample. A sample can also have its number before its time is
    // known, so the two cases are told apart.
    if (latest.number < 0) {
        out.Append("none yet");
        return;
    }
    out.Append("%lld", Whole(latest.number));
    if (!latest.time.known) {
        out.Append(", not dated yet");
        return;
    }
    char stamp[kTimestampTextSize];
    FormatUtcTimestamp(latest.time.utcNs, stamp);
    // 1e5 ns is a tenth of a millisecond: 1310000 ns gives 13.1, raised to 14 and shown as 1.4 ms,
    // so rounding never understates the uncertainty.
    out.Append(" at %s +/- %.1f ms", stamp,
               std::ceil(static_cast<double>(latest.time.uncertaintyNs) / 1e5) / 10.0);
}

}  // namespace

size_t FormatHealthBlock(const HealthSnapshot& health, const char* lineEnd, char* text, size_t capacity) {
    TextAppender out(text, capacity);
    out.Append("Stream since start:%s", lineEnd);
    out.Append("Frames decoded: %lld, bytes skipped: %lld, resyncs: %lld%s",
               Whole(health.counts.framesDecoded), Whole(health.counts.bytesSkipped),
               Whole(health.counts.resyncs), lineEnd);
    out.Append("Port failures: %lld, reopenings: %lld, away: ", Whole(health.counts.portFailures),
               Whole(health.counts.portReopenings));
    AppendSeconds(out, health.counts.portAwayMs);
    out.Append("%sFrames lost on the line: %lld with skipped bytes, about %lld with the port away, about %lld "
               "on a silent line, about %lld overrun in stalls%sStalls (velmar did not run): %lld%s",
               lineEnd, Whole(health.counts.framesLostSkipped), Whole(health.counts.framesLostPortAway),
               Whole(health.counts.framesLostSilent), Whole(health.counts.framesLostOverrun), lineEnd,
               Whole(health.counts.stalls), lineEnd);
    out.Append("Samples made: %lld%sHand-off: ", Whole(health.sinks.made), lineEnd);
    AppendSinkBooks(out, health.sinks.handOff);
    out.Append("%sArchive: ", lineEnd);
    AppendSinkBooks(out, health.sinks.archive);
    out.Append("%s", lineEnd);
    out.Append("Files handed over: %lld, longest wait for the consumer: ",
               Whole(health.counts.filesHandedOver));
    AppendSeconds(out, health.counts.longestConsumerWaitMs);
    out.Append(", not consumed: ");
    AppendSeconds(out, health.counts.notConsumedMs);
    out.Append("%sInput rate: ", lineEnd);
    AppendRate(out, health);
    // While still measuring there is no estimate to scale. Afterwards a nominal 100 samples a
    // second at 2501 frames gives 2501 * 100 / 2500 = 100.04.
    if (health.rate.phase != RatePhase::Measuring) {
        out.Append(", decimated %.2f samples/second",
                   health.rate.framesPerSecond * health.nominalDecimatedRate / kNominalFrameRate);
    }
    out.Append("%sLatest sample: ", lineEnd);
    AppendLatestSample(out, health.latest);
    out.Append("%s", lineEnd);
    return out.Length();
}

size_t FormatHealthStatusLine(const HealthSnapshot& health, char* text, size_t capacity) {
    TextAppender out(text, capacity);
    out.Append("Input rate: ");
    AppendRate(out, health);
    out.Append(" | lost %lld samples in %lld event(s) | skipped %lld bytes", Whole(health.counts.samplesLost),
               Whole(health.counts.lossEvents), Whole(health.counts.bytesSkipped));
    out.Append(" | latest sample ");
    AppendLatestSample(out, health.latest);
    return out.Length();
}
