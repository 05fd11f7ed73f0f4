/*
 * Turns one MetricsValues into Prometheus exposition text inside the caller's buffer.
 * FormatMetricsText goes through the figures in a fixed order, and small helpers write the HELP
 * and TYPE lines, then the name with its labels, then the value and a line feed. All of them
 * append through one ExpositionText, which holds the write position and an overflow flag that
 * stays set. So no helper reports an error: once something does not fit, later appends do nothing,
 * and Finish gives 0 and an empty text.
 */
#include "health/metrics_text.h"

#include <charconv>
#include <cstring>

#include "base/sink_ledger.h"

namespace {

// Appends to a caller's buffer and remembers whether anything failed to fit. Numbers go
// through std::to_chars, which knows no locale: a decimal comma would make the file unreadable
// to the scraper.
class ExpositionText {
public:
    // The buffer is borrowed: it must outlive this object, and it has no terminator until Finish
    // has run.
    ExpositionText(char* text, size_t capacity) : text(text), capacity(capacity) {}

    void Add(const char* words) { AddBytes(words, std::strlen(words)); }

    void AddInteger(int64_t value) {
        // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run
        // out of room and its error code needs no check.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        AddBytes(digits, static_cast<size_t>(result.ptr - digits));
    }

    // Milliseconds as seconds, exactly: the whole seconds, a point and three digits.
    void AddMilliseconds(int64_t milliseconds) {
        // For values from zero up: 12007 gives 12 and then .007. The three digits are taken one by
        // one to keep their leading zeros; AddInteger would write the 7 alone. No floating point
        // is involved, so a time since the epoch keeps its last millisecond.
        AddInteger(milliseconds / 1000);
        const int64_t fraction = milliseconds % 1000;
        const char decimals[5] = {'.', static_cast<char>('0' + fraction / 100),
                                  static_cast<char>('0' + fraction / 10 % 10),
                                  static_cast<char>('0' + fraction % 10), '\0'};
        Add(decimals);
    }

    // Nanoseconds as seconds, exactly to the microsecond: the whole seconds, a point and six
    // digits (the sample clock is good to a fraction of a millisecond).
    void AddNanoseconds(int64_t nanoseconds) {
        const int64_t microseconds = nanoseconds / 1000;
        // The sign is written on its own because the whole seconds may be 0 and could not carry
        // it: -1500000 ns is -1500 microseconds, written as -0.001500. The division before this
        // cuts toward zero, so -999 ns becomes 0.000000 without a sign.
        if (microseconds < 0) {
            Add("-");
        }
        const int64_t magnitude = microseconds < 0 ? -microseconds : microseconds;
        AddInteger(magnitude / 1000000);
        char decimals[8] = {'.'};
        int64_t fraction = magnitude % 1000000;
        // Filled from the last digit back to the first, with the point already at index 0. A
        // fraction of 1500 gives .001500: the places left over become zeros.
        for (int digit = 6; digit >= 1; --digit) {
            decimals[digit] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        decimals[7] = '\0';
        Add(decimals);
    }

    void AddReal(double value) {
        char digits[48];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
        // A huge value needs more than 48 characters in fixed notation. It counts as an overflow,
        // so the whole text is given up rather than written without this number. An ordinary rate
        // of 2500 becomes 2500.000.
        if (result.ec != std::errc{}) {
            overflowed = true;
            return;
        }
        AddBytes(digits, static_cast<size_t>(result.ptr - digits));
    }

    // A label value: backslash, double quote and line feed escaped, as the format asks.
    void AddLabelValue(const char* value) {
        // Works byte by byte, so a character of several bytes passes through unchanged. An escaped
        // character takes two bytes, which the buffer's size has to allow for.
        for (const char* c = value; *c != '\0'; ++c) {
            switch (*c) {
                case '\\':
                    Add("\\\\");
                    break;
                case '"':
                    Add("\\\"");
                    break;
                case '\n':
                    Add("\\n");
                    break;
                default:
                    AddBytes(c, 1);
                    break;
            }
        }
    }

    size_t Finish() {
        // Besides returning 0, a failure empties the text, so that a caller who ignores the result
        // does not find the part that did fit. With no capacity there is not even room for the
        // terminator, and the buffer is left alone.
        if (overflowed || length >= capacity) {
            if (capacity > 0) {
                text[0] = '\0';
            }
            return 0;
        }
        text[length] = '\0';
        return length;
    }

private:
    void AddBytes(const char* bytes, size_t count) {
        // One byte is kept free for the terminator: with a capacity of 10 and a length of 6, three
        // more bytes fit and four do not. A piece goes in whole or not at all. While nothing has
        // overflowed, length stays below capacity, so the subtraction cannot wrap.
        if (overflowed || count >= capacity - length) {
            overflowed = true;
            return;
        }
        std::memcpy(text + length, bytes, count);
        length += count;
    }

    char* text;
    size_t capacity;
    size_t length = 0;
    // A buffer without room counts as overflowed from the start, so AddBytes never gets as far as
    // writing to it. Declared after capacity, which it reads while the members are initialised.
    bool overflowed = capacity == 0;
};

enum class Kind { Counter, Gauge };

// Written once per metric, ahead of its samples, even when there are several. The help text goes
// in as it is, so it must hold no backslash or line feed.
void AddHeader(ExpositionText& out, const char* name, Kind kind, const char* help) {
    out.Add("# HELP ");
    out.Add(name);
    out.Add(" ");
    out.Add(help);
    out.Add("\n# TYPE ");
    out.Add(name);
    out.Add(kind == Kind::Counter ? " counter\n" : " gauge\n");
}

// A sample's name with its labels, up to the value; a cause is labelled when there is one.
void AddSampleName(ExpositionText& out, const MetricsValues& values, const char* name, const char* cause) {
    out.Add(name);
    out.Add("{port=\"");
    out.AddLabelValue(values.portName);
    // Only the port name is escaped, since it comes from outside; a cause must be plain words. A
    // port COM3 with the cause port_away gives {port="COM3",cause="port_away"}, and without a
    // cause the same closing quote ends the port's label.
    if (cause != nullptr) {
        out.Add("\",cause=\"");
        out.Add(cause);
    }
    out.Add("\"} ");
}

// The HELP and TYPE lines and the sample's name with its label, up to the value.
void BeginMetric(ExpositionText& out, const MetricsValues& values, const char* name, Kind kind,
                 const char* help) {
    AddHeader(out, name, kind, help);
    AddSampleName(out, values, name, nullptr);
}

void AddCount(ExpositionText& out, const MetricsValues& values, const char* name, const char* help,
              int64_t value) {
    BeginMetric(out, values, name, Kind::Counter, help);
    out.AddInteger(value);
    out.Add("\n");
}

// Takes the kind from the caller, as seconds come both as totals that only grow (counters) and as
// lengths or points in time that are set anew (gauges).
void AddSeconds(ExpositionText& out, const MetricsValues& values, const char* name, Kind kind,
                const char* help, int64_t milliseconds) {
    BeginMetric(out, values, name, kind, help);
    out.AddMilliseconds(milliseconds);
    out.Add("\n");
}

void AddRate(ExpositionText& out, const MetricsValues& values, const char* name, const char* help,
             double hertz) {
    BeginMetric(out, values, name, Kind::Gauge, help);
    out.AddReal(hertz);
    out.Add("\n");
}

// Holds the pointer and not a copy of the words, so the cause's text must stay valid until the
// samples are written.
struct CauseCount {
    const char* cause;
    int64_t count;
};

// A counter split by cause: one sample for each.
void AddCountsByCause(ExpositionText& out, const MetricsValues& values, const char* name, const char* help,
                      const CauseCount* counts, int countOfCauses) {
    AddHeader(out, name, Kind::Counter, help);
    for (int index = 0; index < countOfCauses; ++index) {
        AddSampleName(out, values, name, counts[index].cause);
        out.AddInteger(counts[index].count);
        out.Add("\n");
    }
}

// The causes each sink can lose samples to.
constexpr SinkLossCause kHandOffCauses[] = {SinkLossCause::RingOverwritten, SinkLossCause::Stopped,
                                            SinkLossCause::NotConsumed, SinkLossCause::WriteFailed,
                                            SinkLossCause::Ended};
constexpr SinkLossCause kArchiveCauses[] = {SinkLossCause::RingOverwritten, SinkLossCause::QueueFull,
                                            SinkLossCause::Undated,         SinkLossCause::Paused,
                                            SinkLossCause::WriteFailed,     SinkLossCause::Ended};

struct SinkMetricNames {
    const char* written;
    const char* writtenHelp;
    const char* lost;
    const char* lostHelp;
    const char* off;
    const char* offHelp;
};

// One sink's books: written, lost by cause (its own causes, and any other that lost a sample),
// and off.
template <size_t N>
void AddSinkBooks(ExpositionText& out, const MetricsValues& values, const SinkLedgerValues& books,
                  const SinkMetricNames& names, const SinkLossCause (&causes)[N]) {
    AddCount(out, values, names.written, names.writtenHelp, books.written);
    // Sized for every cause there is, and the loop adds each at most once, so used cannot run past
    // the end.
    CauseCount counts[kSinkLossCauses];
    int used = 0;
    // Goes through the causes by number, which relies on their values running from 0 to
    // kSinkLossCauses - 1, the same numbers that index books.lost. The samples therefore come out
    // in that order, not in the order of the sink's own list.
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        const SinkLossCause each = static_cast<SinkLossCause>(cause);
        bool own = false;
        for (const SinkLossCause listed : causes) own = own || listed == each;
        // A listed cause is written even at 0, an unlisted one only once it has a count. Were the
        // hand-off to book 3 samples as Paused, they would show up although kHandOffCauses does
        // not name that cause; no loss is hidden by an incomplete list.
        if (own || books.lost[cause] != 0) counts[used++] = CauseCount{SinkLossCauseName(each), books.lost[cause]};
    }
    AddCountsByCause(out, values, names.lost, names.lostHelp, counts, used);
    AddCount(out, values, names.off, names.offHelp, books.off);
}

}  // namespace

// No step checks for room: the one answer comes from Finish, and ComposeDocument takes a 0 to mean
// that there is no file to write.
size_t FormatMetricsText(const MetricsValues& values, char* text, size_t capacity) {
    ExpositionText out(text, capacity);
    const StreamCountValues& counts = values.health.counts;
    AddCount(out, values, "velmar_frames_decoded_total", "Frames decoded from the serial stream.",
             counts.framesDecoded);
    AddCount(out, values, "velmar_bytes_skipped_total", "Bytes that belonged to no frame.",
             counts.bytesSkipped);
    AddCount(out, values, "velmar_resyncs_total", "Times the decoder lost step and found it again.",
             counts.resyncs);
    AddCount(out, values, "velmar_port_failures_total", "Times the open port went away.",
             counts.portFailures);
    AddCount(out, values, "velmar_port_reopenings_total", "Times a port that had gone was opened again.",
             counts.portReopenings);
    AddSeconds(out, values, "velmar_port_away_seconds_total", Kind::Counter,
               "Time the port was away, added when it returns.", counts.portAwayMs);
    AddCount(out, values, "velmar_stalls_total", "Times the machine did not run velmar for a second or more.",
             counts.stalls);
    // The number of entries is passed by hand below: a cause added here needs the 4 there raised
    // as well, or it is not written.
    const CauseCount lineLosses[] = {
        {"bytes_skipped", counts.framesLostSkipped},
        {"port_away", counts.framesLostPortAway},
        {"silent_line", counts.framesLostSilent},
        {"line_overrun", counts.framesLostOverrun},
    };
    AddCountsByCause(out, values, "velmar_line_frames_lost_total",
                     "Frames sent that never arrived: counted from skipped bytes; estimates from the gap in time "
                     "for a port away, a silent line or a line that overran while velmar did not run.",
                     lineLosses, 4);
    const SinkFigures& sinks = values.health.sinks;
    AddCount(out, values, "velmar_samples_made_total", "Decimated samples made since the start.", sinks.made);
    AddSinkBooks(out, values, sinks.handOff,
                 SinkMetricNames{"velmar_handoff_samples_written_total",
                                 "Samples the hand-off wrote into its files.",
                                 "velmar_handoff_samples_lost_total", "Samples the hand-off lost, by cause.",
                                 "velmar_handoff_samples_off_total",
                                 "Samples made while the hand-off was switched off (not lost: not asked for)."},
                 kHandOffCauses);
    AddCount(out, values, "velmar_samples_lost_total",
             "Samples the hand-off lost, every cause: the sum of velmar_handoff_samples_lost_total.",
             sinks.handOff.Lost());
    AddSinkBooks(out, values, sinks.archive,
                 SinkMetricNames{"velmar_archive_samples_written_total",
                                 "Samples the archive wrote into its recordings.",
                                 "velmar_archive_samples_lost_total", "Samples the archive lost, by cause.",
                                 "velmar_archive_samples_off_total",
                                 "Samples made while the archive was off (not lost: not asked for)."},
                 kArchiveCauses);
    AddCount(out, values, "velmar_loss_events_total", "Reads that found samples lost.", counts.lossEvents);
    AddCount(out, values, "velmar_files_handed_over_total", "Files renamed to the output name.",
             counts.filesHandedOver);
    AddCount(out, values, "velmar_consumer_waits_total",
             "Waits for the consumer to take a file that have ended.", counts.consumerWaitsEnded);
    AddSeconds(out, values, "velmar_consumer_wait_seconds_total", Kind::Counter,
               "Time the output name stood taken, waiting for the consumer.", counts.notConsumedMs);
    AddSeconds(out, values, "velmar_consumer_wait_longest_seconds", Kind::Gauge,
               "Longest wait for the consumer, one going on included.", counts.longestConsumerWaitMs);
    AddSeconds(out, values, "velmar_consumer_wait_last_seconds", Kind::Gauge,
               "Length of the latest wait for the consumer that ended.", counts.lastConsumerWaitMs);
    AddSeconds(out, values, "velmar_consumer_wait_current_seconds", Kind::Gauge,
               "Length of the wait for the consumer going on; 0 while the output name is free.",
               counts.currentConsumerWaitMs);
    AddCount(out, values, "velmar_line_silences_total", "Times the open port delivered no frame for a while.",
             counts.silences);
    AddSeconds(out, values, "velmar_line_silence_current_seconds", Kind::Gauge,
               "Length of the silence going on; 0 while frames flow.", counts.currentSilenceMs);

    const InputRateReading& rate = values.health.rate;
    // A preliminary rate is written like a settled one, and nothing in the text tells them apart.
    if (rate.phase != RatePhase::Measuring) {
        AddRate(out, values, "velmar_input_frame_rate_hertz", "Frames per second measured on the line.",
                rate.framesPerSecond);
        // Scales the nominal decimated rate by how far the line is off: with 2500 frames nominal
        // and 2525 measured, a nominal 100 samples a second becomes 101.
        AddRate(out, values, "velmar_decimated_sample_rate_hertz",
                "Samples per second handed over, from the measured frame rate.",
                rate.framesPerSecond * values.health.nominalDecimatedRate / kNominalFrameRate);
    }

    BeginMetric(out, values, "velmar_status_code", Kind::Gauge, "The status code shown; 0: no error.");
    out.AddInteger(values.status);
    out.Add("\n");
    if (values.lastFrameKnown) {
        AddSeconds(out, values, "velmar_last_frame_timestamp_seconds", Kind::Gauge,
                   "When the last frame was decoded, in seconds since the epoch.", values.lastFrameUnixMs);
    }
    // Three states become two values or none: Unknown leaves the metric out, so a 0 means that the
    // system did say the clock is not synchronised.
    if (values.clockSync != ClockSync::Unknown) {
        BeginMetric(out, values, "velmar_clock_synchronized", Kind::Gauge,
                    "1 while the system clock is synchronised to a time source, else 0.");
        out.AddInteger(values.clockSync == ClockSync::Synchronized ? 1 : 0);
        out.Add("\n");
    }
    AddSeconds(out, values, "velmar_start_time_seconds", Kind::Gauge,
               "When velmar started, in seconds since the epoch.", values.startUnixMs);
    // The time and its uncertainty stand or fall together, so a scraper does not see one without
    // the other.
    if (values.latestSampleKnown) {
        BeginMetric(out, values, "velmar_latest_sample_timestamp_seconds", Kind::Gauge,
                    "When the latest sample was taken, by the sample clock, in seconds since the epoch.");
        out.AddNanoseconds(values.latestSampleUnixNs);
        out.Add("\n");
        BeginMetric(out, values, "velmar_sample_time_uncertainty_seconds", Kind::Gauge,
                    "How far the sample clock's times may be off.");
        out.AddNanoseconds(values.sampleTimeUncertaintyNs);
        out.Add("\n");
    }
    return out.Finish();
}
