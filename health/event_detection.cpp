/*
 * Turns the differences between two successive stream snapshots into lines of text, with
 * EventMemory carrying the faults in progress from one call to the next. DescribeStart comes
 * first: it clears the memory and sets the counts from which growth is measured. DetectEvents then
 * compares each snapshot with the one before it, and DescribeStop runs that comparison a last time
 * before it adds the closing totals. A lasting fault gets a line when it begins, further lines at
 * intervals while it goes on, and usually one when it ends.
 */
#include "health/event_detection.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/text_appender.h"

namespace {

// Once kMostEventLines are held, further lines are dropped without a trace, so the order of the
// calls decides which ones survive. A text too long for its slot is cut by vsnprintf, which still
// terminates it. The attribute lets the compiler check the arguments against the format.
[[gnu::format(printf, 2, 3)]] void AddLine(EventLines& lines, const char* format, ...) {
    if (lines.count >= kMostEventLines) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lines.lines[lines.count], kEventLineSize, format, arguments);
    va_end(arguments);
    ++lines.count;
}

// "3.2 s": tenths, truncated, without the locale's decimal sign.
struct Seconds {
    // 3290 ms gives 32 tenths and so "3.2 s"; zero or a negative time gives "0.0 s". The text
    // lives inside the object, so a temporary's text may be passed to a call but not kept after
    // that statement.
    char text[32];
    explicit Seconds(int64_t milliseconds) {
        const int64_t tenths = milliseconds > 0 ? milliseconds / 100 : 0;
        std::snprintf(text, sizeof text, "%" PRId64 ".%" PRId64 " s", tenths / 10, tenths % 10);
    }
};

// All three times start at this tick and all three counts at the given value; a caller that needs
// another value in one of them must set it after this call.
void Begin(OngoingFault& fault, int64_t atMs, int64_t count) {
    fault = OngoingFault{true, atMs, atMs, atMs, count, count, count};
}

// True when an active fault is due for its line of running totals.
bool DueForTotals(const OngoingFault& fault, int64_t atMs) {
    // The interval runs from the last line told, and Begin sets that time too, so the first totals
    // come a full interval after the fault began.
    return fault.active && atMs - fault.toldAtMs >= kOngoingLineIntervalMs;
}

void AddPortFailure(const StreamSnapshot& now, const char* what, EventLines& lines) {
    if (now.portReason[0] != '\0') {
        AddLine(lines, "port %s %s: %s", now.portName, what, now.portReason);
    } else {
        AddLine(lines, "port %s %s", now.portName, what);
    }
}

void AddStatus(const StreamSnapshot& now, EventLines& lines) {
    AddLine(lines, "status: %s", now.statusText);
}

// The time away is the one the reader counted, from giving the port up to opening it again: it
// adds it before it counts the reopening, so the line waits for that count (a tick at most).
// A port opened again without a reopening counted (a relaunch of the reader) is told with the
// time between the two ticks.
void DetectPort(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                EventLines& lines) {
    OngoingFault& away = memory.portAway;
    if (away.active && now.portIsOpen != 0) {
        // At Begin, countAtBegin took the number of reopenings, so a higher number now means that
        // the reader has counted this one. Without it the line is held back for one tick, until
        // the previous snapshot shows the port open as well.
        const bool counted = now.counts.portReopenings > away.countAtBegin;
        if (counted || previous.portIsOpen != 0) {
            // With 5000 ms away in total when the port failed and 8200 ms now, the line says 3.2
            // s.
            const int64_t awayMs = counted ? now.counts.portAwayMs - away.countTold : now.atMs - away.beganAtMs;
            AddLine(lines, "port %s back after %s away", now.portName, Seconds(awayMs).text);
            away.active = false;
        }
        return;
    }
    // No change of state: only a port that is still closed can need a line. One that has never
    // been open has no active fault here, so its first failure line is not repeated.
    if (now.portIsOpen == previous.portIsOpen) {
        if (now.portIsOpen == 0 && DueForTotals(away, now.atMs)) {
            away.toldAtMs = now.atMs;
            char what[64];
            std::snprintf(what, sizeof what, "still away after %s", Seconds(now.atMs - away.beganAtMs).text);
            AddPortFailure(now, what, lines);
        }
        return;
    }
    if (now.portIsOpen == 0) {
        if (memory.portWasOpen) {
            Begin(away, now.atMs, now.counts.portReopenings);
            // For this fault countTold holds milliseconds, the total time away before this
            // failure, and not a number of reopenings. It must follow Begin, which writes the
            // reopenings into the same field.
            away.countTold = now.counts.portAwayMs;
        }
        AddPortFailure(now, "failed", lines);
    } else if (!memory.portWasOpen) {
        memory.portWasOpen = true;
        AddLine(lines, "port %s opened", now.portName);
    }
}

// The silence is measured by the cycle's watch on the line; the log tells its lengths.
void DetectSilence(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                   EventLines& lines) {
    OngoingFault& silence = memory.silence;
    // A silence that both began and ended between two ticks has a current length of 0 by now and
    // gets no line.
    if (now.counts.silences > previous.counts.silences && now.counts.currentSilenceMs > 0) {
        Begin(silence, now.atMs, 0);
        AddLine(lines, "no frames from port %s for %s, the port open: line silent", now.portName,
                Seconds(now.counts.currentSilenceMs).text);
        return;
    }
    if (!silence.active) {
        return;
    }
    if (now.counts.currentSilenceMs == 0) {
        silence.active = false;
        // The silence length also returns to 0 with the port closed; the fault then ends without a
        // line, as no frames have come back.
        if (now.portIsOpen != 0) {
            AddLine(lines, "frames from port %s again after %s of silence", now.portName,
                    Seconds(now.counts.lastSilenceMs).text);
        }
    } else if (DueForTotals(silence, now.atMs)) {
        silence.toldAtMs = now.atMs;
        AddLine(lines, "still no frames from port %s after %s", now.portName,
                Seconds(now.counts.currentSilenceMs).text);
    }
}

// Bytes skipped and samples lost: a count that grows while the fault goes on.
struct GrowingCount {
    const char* verb;     // "skipped", "lost"
    const char* ongoing;  // "skipping", "losing"
    const char* unit;     // "bytes", "samples"
    const char* how;      // the first line's words for what happened
    bool withStatus;      // the first line gives the status then
};

// The words in "how" bring their own leading space, because the format sets them directly after
// the unit: "skipped 50 bytes outside frames, ...".
constexpr GrowingCount kSkippedBytes{"skipped", "skipping", "bytes", " outside frames, searching for the sync byte",
                                     false};
constexpr GrowingCount kLostSamples{"lost", "losing", "samples", " from the hand-off", true};

// While no fault is active, countTold is the count already accounted for. If it is 100 and the
// count reaches 150, the line says 50 (150 in all) and a stretch begins. The stretch ends once the
// count has stood still for kQuietEndMs, so short pauses do not split it.
void DetectGrowth(int64_t count, const StreamSnapshot& now, const GrowingCount& kind, OngoingFault& fault,
                  EventLines& lines) {
    if (!fault.active) {
        if (count <= fault.countTold) {
            return;
        }
        AddLine(lines, "%s %" PRId64 " %s%s (%" PRId64 " in all)%s%s", kind.verb, count - fault.countTold, kind.unit,
                kind.how, count, kind.withStatus ? "; status: " : "", kind.withStatus ? now.statusText : "");
        // The stretch begins from the count before this growth, so that its later totals include
        // the amount just told. The line above has to be written first, as Begin overwrites the
        // fields it reads.
        Begin(fault, now.atMs, fault.countTold);
        fault.countSeen = count;
        fault.countTold = count;
        return;
    }
    // Growth is noted before the quiet time is tested, so a tick that brings growth cannot also
    // end the stretch.
    if (count > fault.countSeen) {
        fault.countSeen = count;
        fault.grewAtMs = now.atMs;
    }
    if (now.atMs - fault.grewAtMs >= kQuietEndMs) {
        fault.active = false;
        // Growth not yet told in a line of totals is covered by the stretch's sum here, and the
        // next stretch is measured from this count. The stretch's length runs to its last growth,
        // without the quiet time after it.
        fault.countTold = count;
        AddLine(lines, "no %s %s for %s; %" PRId64 " %s in this stretch of %s (%" PRId64 " in all)", kind.unit,
                kind.verb, Seconds(now.atMs - fault.grewAtMs).text, count - fault.countAtBegin, kind.verb,
                Seconds(fault.grewAtMs - fault.beganAtMs).text, count);
        return;
    }
    // If nothing grew since the last line, toldAtMs stays as it is. The next growth is then told
    // at once, and "in the last" names the whole time since that line.
    if (DueForTotals(fault, now.atMs) && count > fault.countTold) {
        AddLine(lines, "still %s %s: %" PRId64 " in the last %s, %" PRId64 " in this stretch (%" PRId64 " in all)",
                kind.ongoing, kind.unit, count - fault.countTold, Seconds(now.atMs - fault.toldAtMs).text,
                count - fault.countAtBegin, count);
        fault.toldAtMs = now.atMs;
        fault.countTold = count;
    }
}

// The stall begins with "output file not consumed" and ends when the consumer takes the file
// from the output name: its length is that wait, as the counters measured it. A loss that follows
// the stall replaces its status, so the status alone cannot tell its end.
void DetectStall(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                 EventLines& lines) {
    // Here countAtBegin is the number of samples lost when the stall began: with 200 then and 260
    // now, 60 were lost meanwhile.
    OngoingFault& stall = memory.stall;
    if (stall.active) {
        if (now.counts.consumerWaitsEnded > previous.counts.consumerWaitsEnded) {
            stall.active = false;
            AddLine(lines, "consumer resumed after %s", Seconds(now.counts.lastConsumerWaitMs).text);
        } else if (DueForTotals(stall, now.atMs)) {
            stall.toldAtMs = now.atMs;
            AddLine(lines,
                    "consumer still stalled: the output file has waited %s; %" PRId64
                    " samples lost meanwhile (%" PRId64 " in all)",
                    Seconds(now.counts.currentConsumerWaitMs).text, now.counts.samplesLost - stall.countAtBegin,
                    now.counts.samplesLost);
        }
        return;
    }
    // Only the change to this status begins a stall; while the status merely stays the same,
    // nothing new starts.
    if (now.status == ERR_OUTPUT_NOT_CONSUMED && previous.status != ERR_OUTPUT_NOT_CONSUMED) {
        Begin(stall, now.atMs, now.counts.samplesLost);
        AddLine(lines, "consumer stalled: %s", now.statusText);
    }
}

void AddNotes(const StreamSnapshot& now, EventLines& lines) {
    for (int i = 0; i < now.notes.count; ++i) {
        // The note is passed as an argument and not as the format, so a percent sign in it is
        // printed as it stands.
        AddLine(lines, "%s", now.notes.lines[i]);
    }
    if (now.notes.missed > 0) {
        AddLine(lines, "%d more note(s) left out", now.notes.missed);
    }
}

// The system clock's state, once known and whenever it changes: the dates of every sample rest
// on it.
void DetectClockSync(ClockSync before, const StreamSnapshot& now, EventLines& lines) {
    // A change to Unknown is silent, but the state that follows it is told again, even if it is
    // the same as before.
    if (now.clockSync == before || now.clockSync == ClockSync::Unknown) {
        return;
    }
    AddLine(lines, "%s", now.clockSync == ClockSync::Synchronized
                             ? "the system clock is synchronised to its time source"
                             : "the system clock is not synchronised: the samples' dates are as good as the clock");
}

}  // namespace

void DescribeStart(const StreamSnapshot& now, const char* commandLine, EventMemory& memory,
                   EventLines& lines) {
    // The memory is cleared before the counts are set. Without these two starting values, all that
    // was skipped or lost before the start would be told as new at the first tick.
    memory = EventMemory{};
    memory.skipped.countTold = now.counts.bytesSkipped;
    memory.loss.countTold = now.counts.samplesLost;
    AddLine(lines, "start, transfer %s, command line \"%s\"", now.running != 0 ? "running" : "stopped",
            commandLine);
    AddNotes(now, lines);
    if (now.portIsOpen != 0) {
        memory.portWasOpen = true;
        AddLine(lines, "port %s opened", now.portName);
    } else {
        AddPortFailure(now, "not open", lines);
    }
    AddStatus(now, lines);
    // Passing Unknown as the state before makes a clock state that is already known count as a
    // change, so it is told at the start.
    DetectClockSync(ClockSync::Unknown, now, lines);
}

// Each pair of snapshots should pass through here once, in order, since the changes are found by
// comparing the two. The notes come last, so they are the first to be dropped when the lines run
// out.
void DetectEvents(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines) {
    if (now.running != previous.running) {
        AddLine(lines, "transfer %s", now.running != 0 ? "running" : "stopped");
    }
    DetectPort(previous, now, memory, lines);
    DetectSilence(previous, now, memory, lines);
    DetectGrowth(now.counts.bytesSkipped, now, kSkippedBytes, memory.skipped, lines);
    DetectGrowth(now.counts.samplesLost, now, kLostSamples, memory.loss, lines);
    DetectStall(previous, now, memory, lines);
    // The texts are compared, not the codes, so a new wording under the same code is told as well.
    if (std::strcmp(now.statusText, previous.statusText) != 0) {
        AddStatus(now, lines);
    }
    DetectClockSync(previous.clockSync, now, lines);
    AddNotes(now, lines);
}

void DescribeStop(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines) {
    StreamSnapshot closing = now;
    // The copy keeps the port's last known state, so a port closed since the last tick is not told
    // as a failure.
    closing.portIsOpen = previous.portIsOpen;
    DetectEvents(previous, closing, memory, lines);
    // What grew since the last line of a fault that goes on is told before the stop.
    for (OngoingFault* fault : {&memory.skipped, &memory.loss}) {
        const bool skipped = fault == &memory.skipped;
        const int64_t count = skipped ? now.counts.bytesSkipped : now.counts.samplesLost;
        // Only an active fault can hold untold growth: DetectEvents has just begun one for any new
        // growth, and ending one brings countTold up to the count.
        if (fault->active && count > fault->countTold) {
            AddLine(lines, "%s %" PRId64 " more %s at the stop (%" PRId64 " in all)", skipped ? "skipped" : "lost",
                    count - fault->countTold, skipped ? "bytes" : "samples", count);
            fault->countTold = count;
        }
    }
    // One line quotes both texts, so each sink needs a buffer of its own.
    char books[2][256];
    const SinkLedgerValues* sinks[2] = {&now.sinks.handOff, &now.sinks.archive};
    for (int sink = 0; sink < 2; ++sink) {
        TextAppender out(books[sink], sizeof books[sink]);
        AppendSinkBooks(out, *sinks[sink]);
    }
    AddLine(lines,
            "stop; samples made %" PRId64 ", hand-off %s, archive %s; frames decoded %" PRId64
            ", bytes skipped %" PRId64 ", resyncs %" PRId64 ", port failures %" PRId64 ", port reopenings %" PRId64
            ", port away %s, loss events %" PRId64 ", files handed over %" PRId64
            ", longest consumer wait %s, output file not consumed %s",
            now.sinks.made, books[0], books[1], now.counts.framesDecoded, now.counts.bytesSkipped,
            now.counts.resyncs, now.counts.portFailures, now.counts.portReopenings,
            Seconds(now.counts.portAwayMs).text, now.counts.lossEvents, now.counts.filesHandedOver,
            Seconds(now.counts.longestConsumerWaitMs).text, Seconds(now.counts.notConsumedMs).text);
}
