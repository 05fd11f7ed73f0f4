/*
 * Checks the text that FormatMetricsText makes of one MetricsValues: its lines, its number formats
 * and its behaviour at the limits of the buffer. AnEveningsRun supplies a filled set of values, a
 * test changes what it is about, and Text formats the result into a buffer of kMetricsTextSize.
 * The table of cases then looks for whole lines that must be there and for fragments that must
 * not. Separate tests walk the structure of the text and try a decimal-comma locale, a buffer one
 * byte short and the largest values. The tests share no values, but the locale is global to the
 * process, so the test that changes it has to put it back.
 */
#include "health/metrics_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A station's evening: every counter has moved, the rate has settled.
MetricsValues AnEveningsRun() {
    // The figures agree with each other, and a change to one needs the others changed too:
    // 90123456 frames decimated by 6 make 15020576 samples, and each sink's written and lost
    // samples add up to that number.
    MetricsValues values;
    StreamCountValues& counts = values.health.counts;
    counts.framesDecoded = 90123456;
    counts.bytesSkipped = 1234;
    counts.resyncs = 17;
    counts.portFailures = 2;
    counts.portReopenings = 1;
    counts.portAwayMs = 65432;
    // Equal to the hand-off's losses below, 8000 + 192. The text takes its
    // velmar_samples_lost_total from those losses, not from this field:
    // AnUnexpectedCauseStillShows adds 7 to them alone and expects 8199.
    counts.samplesLost = 8192;
    counts.lossEvents = 3;
    counts.filesHandedOver = 4021;
    counts.longestConsumerWaitMs = 12345;
    counts.notConsumedMs = 98765;
    counts.consumerWaitsEnded = 40;
    counts.lastConsumerWaitMs = 250;
    counts.currentConsumerWaitMs = 5;
    counts.silences = 4;
    counts.currentSilenceMs = 0;
    counts.stalls = 2;
    counts.framesLostSkipped = 300;
    counts.framesLostPortAway = 163580;
    counts.framesLostSilent = 2500;
    counts.framesLostOverrun = 45000;
    // Decimated by 6: the hand-off stopped once and fell behind once; the archive's disk paused
    // it and fell behind; neither was ever off.
    SinkFigures& sinks = values.health.sinks;
    // The hand-off accounts for it as 15012384 + 8000 + 192, the archive as 15019576 + 600 + 400.
    sinks.made = 15020576;
    sinks.handOff.written = 15012384;
    sinks.handOff.lost[static_cast<int>(SinkLossCause::RingOverwritten)] = 8000;
    sinks.handOff.lost[static_cast<int>(SinkLossCause::Stopped)] = 192;
    sinks.archive.written = 15019576;
    sinks.archive.lost[static_cast<int>(SinkLossCause::QueueFull)] = 600;
    sinks.archive.lost[static_cast<int>(SinkLossCause::Paused)] = 400;
    // The measured rate differs from the nominal 2500 on purpose, so that a decimated rate printed
    // from the nominal value alone (416.667) would not pass for the measured one (420.917).
    values.health.rate = InputRateReading{RatePhase::Settled, 2525.5, 119.9};
    values.health.nominalDecimatedRate = 2500.0 / 6;
    values.status = 14;
    std::strcpy(values.portName, "/dev/ttyUSB0");
    values.startUnixMs = 1765000000123;
    values.lastFrameKnown = true;
    values.lastFrameUnixMs = 1765003600007;
    values.latestSampleKnown = true;
    // The digits after the microsecond tell cutting from rounding: .004567891 is expected as
    // .004567, where rounding would give .004568. The uncertainty below does the same, 1400999 ns
    // being expected as 0.001400.
    values.latestSampleUnixNs = 1765003600004567891;
    values.sampleTimeUncertaintyNs = 1400999;
    return values;
}

// Formats into a buffer of the full size and checks that the returned length leaves out the
// terminator. A result of 0 means that nothing was given. The checks are EXPECT because gtest's
// ASSERT macros need a function that returns void; after a failure the caller still gets a string,
// an empty one for length 0.
std::string Text(const MetricsValues& values) {
    char text[kMetricsTextSize];
    const size_t length = FormatMetricsText(values, text, sizeof text);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(text));
    return std::string(text, length);
}

// getline drops the line ends, and the one that closes the text adds no empty line after it, so
// the size of the result is the number of lines in the text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines, so that an expected value of 17 is not met by 170, nor a sample by a HELP
// line that happens to contain its name.
bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : Lines(text)) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

// One row of the table: what it changes in a fresh evening's run, and what the text must and must
// not hold afterwards. An empty `change` body tests the run as it stands.
struct MetricsCase {
    const char* name;
    std::function<void(MetricsValues&)> change;
    std::vector<std::string> present;  // whole lines
    std::vector<std::string> absent;   // metric names with no line of their own
};

// The label as it follows the metric's name, with the space before the value included. It has to
// match the port name set in AnEveningsRun; cases with another port write their lines out in full.
const char* const kPort = "{port=\"/dev/ttyUSB0\"} ";

// The whole line of a metric with the port as its only label: velmar_resyncs_total and 17 give
// `velmar_resyncs_total{port="/dev/ttyUSB0"} 17`. The value is text, so the number of decimals is
// tested too.
std::string Sample(const char* name, const char* value) {
    return std::string(name) + kPort + value;
}

// As Sample, with the cause as a second label. The order of the labels counts, since the lines are
// compared as text.
std::string ByCause(const char* name, const char* cause, const char* value) {
    return std::string(name) + "{port=\"/dev/ttyUSB0\",cause=\"" + cause + "\"} " + value;
}

// Rows are independent of each other, as the test builds its values anew for each one. The table
// has to stand above the instantiation that reads it, because both are set up in the order of the
// source when the program starts.
const MetricsCase kCases[] = {
    {"EveryCounterWithItsType",
     [](MetricsValues&) {},
     {"# TYPE velmar_frames_decoded_total counter", Sample("velmar_frames_decoded_total", "90123456"),
      "# TYPE velmar_bytes_skipped_total counter", Sample("velmar_bytes_skipped_total", "1234"),
      Sample("velmar_resyncs_total", "17"), Sample("velmar_port_failures_total", "2"),
      Sample("velmar_port_reopenings_total", "1"), "# TYPE velmar_port_away_seconds_total counter",
      Sample("velmar_port_away_seconds_total", "65.432"), Sample("velmar_samples_lost_total", "8192"),
      Sample("velmar_loss_events_total", "3"), Sample("velmar_files_handed_over_total", "4021"),
      Sample("velmar_consumer_waits_total", "40"), "# TYPE velmar_consumer_wait_seconds_total counter",
      Sample("velmar_consumer_wait_seconds_total", "98.765"), Sample("velmar_line_silences_total", "4"),
      "# HELP velmar_frames_decoded_total Frames decoded from the serial stream."},
     {}},
    // Each sink's books: written, lost by each of its causes (0 for those that lost nothing),
    // off; the hand-off's sum kept under its old name.
    {"EachSinksBooksByCause",
     [](MetricsValues&) {},
     {"# TYPE velmar_samples_made_total counter", Sample("velmar_samples_made_total", "15020576"),
      Sample("velmar_handoff_samples_written_total", "15012384"),
      "# TYPE velmar_handoff_samples_lost_total counter",
      ByCause("velmar_handoff_samples_lost_total", "ring_overwritten", "8000"),
      ByCause("velmar_handoff_samples_lost_total", "stopped", "192"),
      ByCause("velmar_handoff_samples_lost_total", "not_consumed", "0"),
      ByCause("velmar_handoff_samples_lost_total", "write_failed", "0"),
      ByCause("velmar_handoff_samples_lost_total", "ended", "0"), Sample("velmar_handoff_samples_off_total", "0"),
      Sample("velmar_samples_lost_total", "8192"), Sample("velmar_archive_samples_written_total", "15019576"),
      ByCause("velmar_archive_samples_lost_total", "ring_overwritten", "0"),
      ByCause("velmar_archive_samples_lost_total", "queue_full", "600"),
      ByCause("velmar_archive_samples_lost_total", "undated", "0"),
      ByCause("velmar_archive_samples_lost_total", "paused", "400"),
      ByCause("velmar_archive_samples_lost_total", "write_failed", "0"),
      ByCause("velmar_archive_samples_lost_total", "ended", "0"), Sample("velmar_archive_samples_off_total", "0"),
      "# TYPE velmar_line_frames_lost_total counter",
      ByCause("velmar_line_frames_lost_total", "bytes_skipped", "300"),
      ByCause("velmar_line_frames_lost_total", "port_away", "163580"),
      ByCause("velmar_line_frames_lost_total", "silent_line", "2500"),
      ByCause("velmar_line_frames_lost_total", "line_overrun", "45000"), Sample("velmar_stalls_total", "2")},
     {"cause=\"stopped\"} 0", "velmar_archive_samples_lost_total{port=\"/dev/ttyUSB0\",cause=\"stopped\"}"}},
    // A cause no sink expects still shows once it has lost samples.
    {"AnUnexpectedCauseStillShows",
     [](MetricsValues& v) { v.health.sinks.handOff.lost[static_cast<int>(SinkLossCause::Paused)] = 7; },
     {ByCause("velmar_handoff_samples_lost_total", "paused", "7"), Sample("velmar_samples_lost_total", "8199")},
     {}},
    {"GaugesForWhatCanFall",
     [](MetricsValues&) {},
     {"# TYPE velmar_consumer_wait_longest_seconds gauge",
      Sample("velmar_consumer_wait_longest_seconds", "12.345"),
      "# TYPE velmar_consumer_wait_last_seconds gauge", Sample("velmar_consumer_wait_last_seconds", "0.250"),
      "# TYPE velmar_consumer_wait_current_seconds gauge",
      Sample("velmar_consumer_wait_current_seconds", "0.005"),
      "# TYPE velmar_line_silence_current_seconds gauge",
      Sample("velmar_line_silence_current_seconds", "0.000"), "# TYPE velmar_status_code gauge",
      Sample("velmar_status_code", "14"), "# TYPE velmar_input_frame_rate_hertz gauge",
      "# TYPE velmar_decimated_sample_rate_hertz gauge"},
     {}},
    // 2525.5 frames a second, decimated by 6: 420.916... samples a second.
    {"RatesInHertzFromTheMeasuredRate",
     [](MetricsValues&) {},
     {Sample("velmar_input_frame_rate_hertz", "2525.500"),
      Sample("velmar_decimated_sample_rate_hertz", "420.917")},
     {}},
    {"PreliminaryRateIsGiven",
     [](MetricsValues& v) {
         // Decimated by 6, 2499.25 gives 416.5416..., hence the 416.542 below: rates are rounded
         // to three decimals, while the sample time is cut.
         v.health.rate = InputRateReading{RatePhase::Preliminary, 2499.25, 20.0};
     },
     {Sample("velmar_input_frame_rate_hertz", "2499.250"),
      Sample("velmar_decimated_sample_rate_hertz", "416.542")},
     {}},
    {"NoRateWhileMeasuring",
     [](MetricsValues& v) { v.health.rate = InputRateReading{}; },
     {Sample("velmar_frames_decoded_total", "90123456")},
     {"velmar_input_frame_rate_hertz", "velmar_decimated_sample_rate_hertz"}},
    {"TimesInSecondsSinceTheEpoch",
     [](MetricsValues&) {},
     {"# TYPE velmar_start_time_seconds gauge", Sample("velmar_start_time_seconds", "1765000000.123"),
      "# TYPE velmar_last_frame_timestamp_seconds gauge",
      Sample("velmar_last_frame_timestamp_seconds", "1765003600.007")},
     {}},
    {"SampleTimeToTheMicrosecond",
     [](MetricsValues&) {},
     {"# TYPE velmar_latest_sample_timestamp_seconds gauge",
      Sample("velmar_latest_sample_timestamp_seconds", "1765003600.004567"),
      "# TYPE velmar_sample_time_uncertainty_seconds gauge",
      Sample("velmar_sample_time_uncertainty_seconds", "0.001400")},
     {}},
    {"SampleTimeBeforeTheEpochKeepsItsSign",
     [](MetricsValues& v) { v.latestSampleUnixNs = -1500000; },
     {Sample("velmar_latest_sample_timestamp_seconds", "-0.001500")},
     {}},
    {"ClockSynchronized",
     [](MetricsValues& v) { v.clockSync = ClockSync::Synchronized; },
     {"# TYPE velmar_clock_synchronized gauge", Sample("velmar_clock_synchronized", "1")},
     {}},
    {"ClockNotSynchronized",
     [](MetricsValues& v) { v.clockSync = ClockSync::Unsynchronized; },
     {Sample("velmar_clock_synchronized", "0")},
     {}},
    {"NoClockStateWhereTheSystemDoesNotSayIt",
     [](MetricsValues& v) { v.clockSync = ClockSync::Unknown; },
     {Sample("velmar_start_time_seconds", "1765000000.123")},
     {"velmar_clock_synchronized"}},
    {"NoSampleTimeBeforeTheClockKnowsOne",
     [](MetricsValues& v) { v.latestSampleKnown = false; },
     {Sample("velmar_start_time_seconds", "1765000000.123")},
     {"velmar_latest_sample_timestamp_seconds", "velmar_sample_time_uncertainty_seconds"}},
    {"NoFrameTimeBeforeTheFirstFrame",
     [](MetricsValues& v) { v.lastFrameKnown = false; },
     {Sample("velmar_start_time_seconds", "1765000000.123")},
     {"velmar_last_frame_timestamp_seconds"}},
    {"FreshStartCountsZero",
     [](MetricsValues& v) {
         // Clears the stream's counts only. The books of the sinks keep the evening's figures, so
         // a line drawn from them would not be 0 here.
         v.health.counts = StreamCountValues{};
         v.status = 0;
     },
     {Sample("velmar_frames_decoded_total", "0"), Sample("velmar_port_away_seconds_total", "0.000"),
      Sample("velmar_status_code", "0")},
     {}},
    {"LargestCounts",
     [](MetricsValues& v) {
         // Shows that large figures stay exact. As milliseconds, INT64_MAX splits into
         // 9223372036854775 whole seconds and 807 thousandths; a double, with its 53 bits of
         // precision, could not keep all of these digits.
         v.health.counts.framesDecoded = INT64_MAX;
         v.health.counts.portAwayMs = INT64_MAX;
     },
     {Sample("velmar_frames_decoded_total", "9223372036854775807"),
      Sample("velmar_port_away_seconds_total", "9223372036854775.807")},
     {}},
    {"NegativeStatusCode", [](MetricsValues& v) { v.status = -3; }, {Sample("velmar_status_code", "-3")}, {}},
    {"PortLabelEscaped",
     [](MetricsValues& v) { std::strcpy(v.portName, "C:\\ports\\\"odd\"\nname"); },
     {"velmar_frames_decoded_total{port=\"C:\\\\ports\\\\\\\"odd\\\"\\nname\"} 90123456",
      "velmar_status_code{port=\"C:\\\\ports\\\\\\\"odd\\\"\\nname\"} 14"},
     {}},
    {"WindowsPortPlain",
     [](MetricsValues& v) { std::strcpy(v.portName, "COM1"); },
     {"velmar_resyncs_total{port=\"COM1\"} 17"},
     {}},
};

// gtest finds this by the argument's type and names the case in its messages, instead of dumping
// the bytes of the struct.
void PrintTo(const MetricsCase& c, std::ostream* os) {
    *os << c.name;
}

class MetricsTextCases : public testing::TestWithParam<MetricsCase> {};

TEST_P(MetricsTextCases, GivesTheExpectedLines) {
    MetricsValues values = AnEveningsRun();
    GetParam().change(values);
    const std::string text = Text(values);
    for (const std::string& line : GetParam().present) {
        EXPECT_TRUE(HasLine(text, line)) << "missing: " << line << "\nin:\n" << text;
    }
    // Searches the whole text, not just the starts of lines: a name listed as absent may not
    // appear in a HELP or TYPE line either, and an entry can be any fragment, such as a cause with
    // its value.
    for (const std::string& name : GetParam().absent) {
        EXPECT_EQ(text.find(name), std::string::npos) << name << " should be absent from:\n" << text;
    }
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(MetricsText, MetricsTextCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MetricsCase>& info) { return info.param.name; });

// Each metric's samples follow its own HELP and TYPE lines, given once, and the text ends with a
// line end.
TEST(MetricsText, EverySampleFollowsItsHelpAndType) {
    const std::string text = Text(AnEveningsRun());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    size_t metrics = 0;
    size_t samples = 0;
    // No step in the loop header: each pass takes one metric, moving `i` over HELP, TYPE and the
    // samples to the next line that begins with '#'.
    for (size_t i = 0; i < lines.size();) {
        ASSERT_EQ(lines[i].rfind("# HELP ", 0), 0u) << lines[i];
        // 7 is the length of "# HELP ", so the name runs from there to the next space.
        const std::string name = lines[i].substr(7, lines[i].find(' ', 7) - 7);
        // An ASSERT, because the lines below read `lines[i + 1]`: HELP, TYPE and at least one
        // further line must be left.
        ASSERT_LT(i + 2, lines.size()) << name << " has no sample";
        EXPECT_TRUE(lines[i + 1] == "# TYPE " + name + " counter" ||
                    lines[i + 1] == "# TYPE " + name + " gauge")
            << lines[i + 1];
        const bool counter = lines[i + 1].ends_with(" counter");
        EXPECT_EQ(counter, name.ends_with("_total")) << name << ": only counters end in _total";
        // The first and the last find are the same place only if the TYPE line occurs once. The
        // space after the name keeps a longer name with the same beginning from matching.
        EXPECT_EQ(text.find("# TYPE " + name + " "), text.rfind("# TYPE " + name + " ")) << name << " twice";
        ++metrics;
        // A sample's name is what stands before its '{', so one placed under another metric's HELP
        // and TYPE fails here.
        for (i += 2; i < lines.size() && lines[i][0] != '#'; ++i, ++samples) {
            EXPECT_EQ(lines[i].substr(0, lines[i].find('{')), name) << lines[i];
        }
    }
    // velmar_clock_synchronized is not among them, as AnEveningsRun leaves clockSync at its
    // default. A metric added to the text needs this number raised.
    EXPECT_EQ(metrics, 32u)
        << "every metric of an evening's run, the rates, the frame time and the sample time included";
    // Three metrics have a sample for each cause: five for the hand-off, six for the archive, four
    // for the line. That is 15 samples where one each would be 3, so 12 more than the metrics, 44
    // in all.
    EXPECT_EQ(samples, 32u + 2 + 4 + 6) << "the losses of each sink and of the line split by cause";
}

// A user's locale with a decimal comma must not reach the file: the scraper reads points.
TEST(MetricsText, NumbersIgnoreTheLocaleDecimalComma) {
    const MetricsValues values = AnEveningsRun();
    // Taken before any setlocale call in this test, as the text to compare with.
    const std::string inC = Text(values);
    // The same locale goes by different names on different systems, so several spellings are tried
    // and the first that fits is used.
    static const char* const kCandidates[] = {"de_DE.UTF-8",         "de_DE.utf8", "de_DE",
                                              "German_Germany.1252", "German",     "de-DE",
                                              "fr_FR.UTF-8",         "French"};
    const char* chosen = nullptr;
    for (const char* candidate : kCandidates) {
        // That a locale exists is not enough: it must really have the comma, or the comparison
        // below would prove nothing.
        if (std::setlocale(LC_ALL, candidate) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            chosen = candidate;
            break;
        }
    }
    if (chosen == nullptr) {
        // A candidate may have been accepted without having a comma and would then still be in
        // force, so the locale is put back before skipping too.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "this system offers no locale with a decimal comma";
    }
    const std::string inLocale = Text(values);
    // Put back before the checks, so that nothing after this line, later tests in the process
    // included, runs with the comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(inLocale, inC) << "in locale " << chosen;
    EXPECT_TRUE(HasLine(inLocale, Sample("velmar_input_frame_rate_hertz", "2525.500")));
}

// A cut text would be a file that lies: nothing is given instead.
TEST(MetricsText, TooSmallABufferGivesNothing) {
    const MetricsValues values = AnEveningsRun();
    const size_t whole = Text(values).size();
    // Filled with '#' so that the '\0' found at the front afterwards must have been written by the
    // call. The size is the text's length without its terminator, one byte too few.
    std::vector<char> text(whole, '#');
    EXPECT_EQ(FormatMetricsText(values, text.data(), text.size()), 0u) << "no room for the terminator";
    EXPECT_EQ(text[0], '\0');
    // One byte more is enough, which pins the limit exactly: the length plus the terminator.
    std::vector<char> exact(whole + 1);
    EXPECT_EQ(FormatMetricsText(values, exact.data(), exact.size()), whole);
}

// The longest port name, every character escaped, and the largest values still fit.
TEST(MetricsText, TheLargestTextFits) {
    MetricsValues values = AnEveningsRun();
    // A quote is written as two characters, so the label doubles in length, and it is repeated in
    // each sample. The name needs room for kPortNameLimit characters and the terminator set next.
    std::memset(values.portName, '"', kPortNameLimit);
    values.portName[kPortNameLimit] = '\0';
    StreamCountValues& c = values.health.counts;
    for (int64_t* count :
         {&c.framesDecoded, &c.bytesSkipped, &c.resyncs, &c.portFailures, &c.portReopenings, &c.portAwayMs,
          &c.samplesLost, &c.lossEvents, &c.filesHandedOver, &c.longestConsumerWaitMs, &c.notConsumedMs,
          &c.consumerWaitsEnded, &c.lastConsumerWaitMs, &c.currentConsumerWaitMs, &c.silences,
          &c.currentSilenceMs}) {
        *count = INT64_MAX;
    }
    for (int64_t* count : {&c.stalls, &c.framesLostSkipped, &c.framesLostPortAway, &c.framesLostSilent, &c.framesLostOverrun,
                           &values.health.sinks.made, &values.health.sinks.handOff.written,
                           &values.health.sinks.handOff.off, &values.health.sinks.archive.written,
                           &values.health.sinks.archive.off}) {
        *count = INT64_MAX;
    }
    // The hand-off's losses are also added up for velmar_samples_lost_total, so each gets only its
    // share of INT64_MAX and the sum cannot overflow. None is 0, which brings out the causes a
    // sink does not expect as well, and with them more lines.
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        values.health.sinks.handOff.lost[cause] = INT64_MAX / kSinkLossCauses;
        values.health.sinks.archive.lost[cause] = INT64_MAX / kSinkLossCauses;
    }
    // The smallest value rather than the largest, since its minus sign makes it one character
    // longer.
    values.status = INT32_MIN;
    values.startUnixMs = INT64_MAX;
    values.lastFrameUnixMs = INT64_MAX;
    // Longest for the same reason, and an edge case as well: INT64_MIN has no positive counterpart
    // in 64 bits, so its sign cannot be split off by a plain negation.
    values.latestSampleUnixNs = INT64_MIN;
    values.sampleTimeUncertaintyNs = INT64_MAX;
    values.health.rate.framesPerSecond = 1e12;
    char text[kMetricsTextSize];
    // Only the fit is tested here: a result of 0 would mean that kMetricsTextSize is too small for
    // these values. A new metric or a longer HELP text counts against the same size.
    EXPECT_GT(FormatMetricsText(values, text, sizeof text), 0u);
}

}  // namespace
