/*
 * Checks the log lines made from the difference between two snapshots of a transfer, together with
 * the memory carried from tick to tick. A table drives single calls of DetectEvents: each case
 * starts from two calm snapshots, edits them or the memory, and lists the exact lines expected in
 * order. TickRun then chains calls, feeding each tick's snapshot and memory into the next, to
 * check how often long faults are told. The last tests cover DescribeStart, which sets up the
 * memory, and DescribeStop, which tells what is still untold before the final counters.
 */
#include "health/event_detection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "output/status_codes.h"

namespace {

// A running transfer on an open port, nothing wrong: the tick before each case.
StreamSnapshot Calm(int64_t atMs) {
    StreamSnapshot s;
    s.atMs = atMs;
    s.running = 1;
    s.portIsOpen = 1;
    // Status 0 goes with the text "no error", which is why a status that clears is expected as
    // "status: no error".
    s.status = 0;
    std::snprintf(s.statusText, sizeof s.statusText, "no error");
    std::snprintf(s.portName, sizeof s.portName, "COM3");
    return s;
}

// Code and text are set together, as the lines quote the text while the stall cases depend on the
// code. The text goes through "%s", so a percent sign in it stays literal, and snprintf cuts it to
// the field's size.
void SetStatus(StreamSnapshot& s, StatusCode code, const char* text) {
    s.status = code;
    std::snprintf(s.statusText, sizeof s.statusText, "%s", text);
}

// Only the first count entries of the fixed array are copied; comparing vectors then checks the
// number and order of lines as well as their words.
std::vector<std::string> Texts(const EventLines& lines) {
    return std::vector<std::string>(lines.lines, lines.lines + lines.count);
}

using Change = std::function<void(StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory)>;

// One row of the table. The change may edit both snapshots and the memory before the call, and
// expected holds the lines in log order; an empty list demands silence.
struct DetectionCase {
    const char* name;
    Change change;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << c.name;
}

const DetectionCase kDetectionCases[] = {
    {"NothingChanged", [](StreamSnapshot&, StreamSnapshot&, EventMemory&) {}, {}},
    {"TransferStopped",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) { now.running = 0; },
     {"transfer stopped"}},
    {"TransferRunningAgain",
     [](StreamSnapshot& previous, StreamSnapshot&, EventMemory&) { previous.running = 0; },
     {"transfer running"}},

    // The port.
    {"PortFailedWithTheSystemsReason",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         // A port seen open before is what makes a closed port a failure, and an open one a return
         // and not a first opening.
         memory.portWasOpen = true;
         now.portIsOpen = 0;
         now.portError = 5;
         std::snprintf(now.portReason, sizeof now.portReason, "Input/output error");
     },
     {"port COM3 failed: Input/output error"}},
    {"PortFailedWithoutAReason",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         now.portIsOpen = 0;
     },
     {"port COM3 failed"}},
    // The time away is the reader's count, added before it counts the reopening.
    {"PortBackWithTheTimeTheReaderCounted",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         // The fields used here are the start at 1000 ms, then 2 reopenings and 5000 ms away as
         // counted before this absence. The counters below give 8299 - 5000 = 3299 ms, printed as
         // 3.2 s.
         memory.portAway = OngoingFault{true, 1000, 1000, 1000, 2, 5000, 0};
         previous.portIsOpen = 0;
         now.counts.portReopenings = 3;
         now.counts.portAwayMs = 8299;  // 3.299 s more: tenths are truncated
         // By the ticks the absence would be 4700 - 1000 = 3700 ms; expecting 3.2 s proves that
         // the reader's count wins.
         now.atMs = 4700;
     },
     {"port COM3 back after 3.2 s away"}},
    {"PortOpenBeforeTheReopeningIsCountedWaitsATick",
     [](StreamSnapshot& previous, StreamSnapshot&, EventMemory& memory) {
         // The port is open again, but the reopening count has not moved, so the length is not yet
         // known and no line is written in this tick.
         memory.portWasOpen = true;
         memory.portAway = OngoingFault{true, 1000, 1000, 1000, 2, 5000, 0};
         previous.portIsOpen = 0;
     },
     {}},
    {"PortOpenAgainWithoutACountedReopening",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         // Here the previous snapshot already shows the port open, so the one tick of waiting is
         // over. The length falls back on the clock: 1000 - (-2000) = 3000 ms, or 3.0 s.
         memory.portAway = OngoingFault{true, -2000, -2000, -2000, 0, 0, 0};
         now.atMs = 1000;
     },
     {"port COM3 back after 3.0 s away"}},
    {"PortOpenedForTheFirstTime",
     [](StreamSnapshot& previous, StreamSnapshot&, EventMemory&) { previous.portIsOpen = 0; },
     {"port COM3 opened"}},
    {"PortStillAwayWithAnotherReasonIsNoPortEvent",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // The port was closed in both snapshots; a new reason alone does not make a second
         // failure line.
         memory.portWasOpen = true;
         previous.portIsOpen = 0;
         now.portIsOpen = 0;
         now.portError = 2;
         std::snprintf(now.portReason, sizeof now.portReason, "No such file or directory");
     },
     {}},

    // Bytes skipped: when they begin, at most once a minute while they go on, and when none
    // have come for ten seconds.
    {"FirstSkippedBytes",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) { now.counts.bytesSkipped = 57; },
     {"skipped 57 bytes outside frames, searching for the sync byte (57 in all)"}},
    {"SkippedWithinAMinuteOfTheLastLineWait",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // In order: active, start, time of the last line, time of the last skipped bytes, count
         // before the stretch, count last told, count last seen. The last line is 59999 ms old,
         // one short of the minute, so the ten new bytes wait.
         memory.skipped = OngoingFault{true, 0, now.atMs - 59999, now.atMs - 100, 0, 57, 70};
         previous.counts.bytesSkipped = 70;
         now.counts.bytesSkipped = 80;
     },
     {}},
    {"SkippedAMinuteAfterTheLastLineTellHowManySince",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // At exactly 60000 ms the line is due. It tells 80 - 57 = 23 bytes since the last line
         // and 80 - 0 = 80 in the stretch.
         memory.skipped = OngoingFault{true, 0, now.atMs - 60000, now.atMs - 100, 0, 57, 70};
         previous.counts.bytesSkipped = 70;  // counted since the line, not since the last tick
         now.counts.bytesSkipped = 80;
     },
     {"still skipping bytes: 23 in the last 60.0 s, 80 in this stretch (80 in all)"}},
    {"NoBytesSkippedForTenSecondsEndsTheStretch",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // The last bytes came at 1000 - 10000 = -9000 ms, so the stretch lasted from -30000 to
         // -9000, which is 21.0 s without the quiet time. Its bytes are 80 - 10 = 70.
         memory.skipped = OngoingFault{true, -30000, now.atMs - 20000, now.atMs - 10000, 10, 70, 80};
         previous.counts.bytesSkipped = 80;
         now.counts.bytesSkipped = 80;
     },
     {"no bytes skipped for 10.0 s; 70 skipped in this stretch of 21.0 s (80 in all)"}},

    // Samples lost.
    {"SamplesLostWithTheStatusThen",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // Both snapshots carry the same status, so no separate status line follows; the text
         // appears only inside the loss line.
         SetStatus(previous, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         // The loss is counted from the total last told: 1124 - 100 = 1024.
         memory.loss.countTold = 100;
         previous.counts.samplesLost = 100;
         now.counts.samplesLost = 1124;
     },
     {"lost 1024 samples from the hand-off (1124 in all); status: input buffers "
      "overflowed"}},

    // The consumer.
    {"ConsumerStalled",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) {
         // One change of status gives two lines, as the stall and the status are judged
         // separately.
         SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
     },
     {"consumer stalled: output file not consumed", "status: output file not consumed"}},
    {"StallGoesOnThroughALoss",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // The overflow replaces the stall's status while the consumer is still waiting. Taking
         // the changed status for a resumption would end the stall too early.
         memory.stall.active = true;
         SetStatus(previous, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
     },
     {"status: input buffers overflowed"}},
    // Its length is the wait the transfer measured, not the time between two log ticks.
    {"ConsumerResumedWhenItTakesTheFile",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.stall.active = true;
         memory.stall.beganAtMs = 1000;
         SetStatus(previous, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         // The step from 4 to 5 ended waits is what ends the stall; the status is the same on both
         // sides. The ticks would give 13500 - 1000 = 12.5 s, but the measured 15999 ms is told,
         // cut to 15.9 s.
         previous.counts.consumerWaitsEnded = 4;
         now.counts.consumerWaitsEnded = 5;
         now.counts.lastConsumerWaitMs = 15999;
         now.atMs = 13500;
     },
     {"consumer resumed after 15.9 s"}},
    {"AStatusThatClearsWhileTheNameIsTakenIsNoResumption",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.stall.active = true;
         SetStatus(previous, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
         // The wait is still running and no ended wait is counted, so the stall stays active
         // although its status is gone.
         now.counts.currentConsumerWaitMs = 12100;
     },
     {"status: no error"}},
    {"StalledConsumerOnceAMinuteWithTotals",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // The last line is a full minute old, so totals are due. The 100 samples lost before the
         // stall are taken off: 150000 - 100 = 149900.
         memory.stall = OngoingFault{true, now.atMs - 60000, now.atMs - 60000, 0, 100, 100, 100};
         SetStatus(previous, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         now.counts.currentConsumerWaitMs = 61234;
         now.counts.samplesLost = 150000;
         previous.counts.samplesLost = 150000;
         // The loss was told at this very moment and its count has not moved, which keeps a loss
         // line out of this case.
         memory.loss = OngoingFault{true, 0, now.atMs, now.atMs, 0, 150000, 150000};
     },
     {"consumer still stalled: the output file has waited 61.2 s; 149900 samples lost meanwhile (150000 in all)"}},

    // The line silent, as the cycle's watch measured it.
    {"LineSilent",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) {
         now.counts.silences = 1;
         // The length comes from the measured silence, 2000 ms, and not from the 100 ms between
         // the snapshots.
         now.counts.currentSilenceMs = 2000;
     },
     {"no frames from port COM3 for 2.0 s, the port open: line silent"}},
    {"FramesAgainWithTheSilencesLength",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         // An active silence with the current length back at zero means frames have returned. The
         // finished length, 6049 ms, is told and cut to 6.0 s, not the 5900 ms last seen running.
         memory.silence = OngoingFault{true, 0, 0, 0, 0, 0, 0};
         previous.counts.silences = now.counts.silences = 1;
         previous.counts.currentSilenceMs = 5900;
         now.counts.lastSilenceMs = 6049;
     },
     {"frames from port COM3 again after 6.0 s of silence"}},
    {"SilenceEndedByThePortsFailureIsToldAsThat",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         memory.silence = OngoingFault{true, 0, 0, 0, 0, 0, 0};
         previous.counts.silences = now.counts.silences = 1;
         previous.counts.currentSilenceMs = 5900;
         now.counts.lastSilenceMs = 6000;
         // The silence ends in the same tick as the port closes. A line about frames coming again
         // would be false here, so only the failure is expected.
         now.portIsOpen = 0;
     },
     {"port COM3 failed"}},

    // Lines a program handed to the log.
    {"NotesFollowTheTicksEvents",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) {
         // Notes are passed on word for word with no prefix, and those that were missed add one
         // closing line with their number.
         now.notes.count = 2;
         std::snprintf(now.notes.lines[0], kEventNoteSize, "option \"/dec=0\": illegal parameter value (1 to 531441)");
         std::snprintf(now.notes.lines[1], kEventNoteSize, "unknown option \"/x\"");
         now.notes.missed = 3;
     },
     {"option \"/dec=0\": illegal parameter value (1 to 531441)", "unknown option \"/x\"", "3 more note(s) left out"}},
    {"StandingStallIsNotANewOne",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         // The status was already there in the previous snapshot, so even with no stall in memory
         // nothing is told: the stall line needs the change.
         SetStatus(previous, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
         SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
     },
     {}},
    {"HandOverWithoutAStallIsNoEvent",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) { now.counts.filesHandedOver = 1; },
     {}},

    // The system clock's state, when it changes and once it is known.
    {"ClockNoLongerSynchronized",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         previous.clockSync = ClockSync::Synchronized;
         now.clockSync = ClockSync::Unsynchronized;
     },
     {"the system clock is not synchronised: the samples' dates are as good as the clock"}},
    {"ClockSynchronizedAgain",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         previous.clockSync = ClockSync::Unsynchronized;
         now.clockSync = ClockSync::Synchronized;
     },
     {"the system clock is synchronised to its time source"}},
    {"ClockStateNotToldIsNoEvent",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         // Unknown means the state could not be told, so leaving a known state for it says nothing
         // about the clock.
         previous.clockSync = ClockSync::Synchronized;
         now.clockSync = ClockSync::Unknown;
     },
     {}},

    // The status text, exactly as it reads.
    {"StatusTextChangedWithTheSameCode",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         // The code is the same on both sides, so a comparison of codes alone would miss the new
         // reason.
         SetStatus(previous, ERR_CREATE_FILE, "CreateFile failed: out/audio.tmp (Permission denied)");
         SetStatus(now, ERR_CREATE_FILE, "CreateFile failed: out/audio.tmp (No space left on device)");
     },
     {"status: CreateFile failed: out/audio.tmp (No space left on device)"}},

    // Several at once, in the order of the log.
    {"EverythingInOneTick",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         // The order is transfer, port, skipped bytes, lost samples, consumer, status. The loss
         // line already quotes the new status, though the line announcing that status comes last.
         memory.portWasOpen = true;
         now.running = 0;
         now.portIsOpen = 0;
         now.counts.bytesSkipped = 3;
         now.counts.samplesLost = 2;
         SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
     },
     {"transfer stopped", "port COM3 failed",
      "skipped 3 bytes outside frames, searching for the sync byte (3 in all)",
      "lost 2 samples from the hand-off (2 in all); status: output file not "
      "consumed",
      "consumer stalled: output file not consumed", "status: output file not consumed"}},
};

class EventDetection : public testing::TestWithParam<DetectionCase> {};

TEST_P(EventDetection, WritesTheExpectedLines) {
    const DetectionCase& c = GetParam();
    StreamSnapshot previous = Calm(900);
    // In the table now is 1000 ms unless a case moves it, so times such as now.atMs - 60000 are
    // negative; the times are signed and only differences count.
    StreamSnapshot now = Calm(1000);
    EventMemory memory;
    // The change runs before the call because DetectEvents reads the memory and also updates it.
    c.change(previous, now, memory);
    EventLines lines;
    DetectEvents(previous, now, memory, lines);
    EXPECT_EQ(Texts(lines), c.expected);
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Health, EventDetection, testing::ValuesIn(kDetectionCases),
                         [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

// What a tick remembers decides the next tick's lines: run a sequence of ticks.
struct TickRun {
    StreamSnapshot previous = Calm(0);
    EventMemory memory;
    std::vector<std::string> lines;

    void Tick(const std::function<void(StreamSnapshot&)>& change) {
        // The new snapshot starts as a copy of the last one, so counters and states persist until
        // a change edits them. A tick with an empty change means that only time went by.
        StreamSnapshot now = previous;
        now.atMs += 100;
        change(now);
        EventLines found;
        DetectEvents(previous, now, memory, found);
        for (const std::string& line : Texts(found)) {
            // Each line is prefixed with its tick's time in milliseconds, which lets the tests
            // check when a line came as well as what it says.
            lines.push_back(std::to_string(now.atMs) + " " + line);
        }
        previous = now;
    }
};

TEST(EventSequence, ANoisyLineIsToldWhenItBeginsOnceAMinuteAndWhenItEnds) {
    TickRun run;
    // 10 bytes in each tick for ten minutes, then a quiet line.
    for (int tick = 0; tick < 6000; ++tick) {
        // Ticks run from 100 to 600000 ms, so the noise adds up to 6000 * 10 = 60000 bytes.
        run.Tick([](StreamSnapshot& now) { now.counts.bytesSkipped += 10; });
    }
    // Fifteen quiet seconds, more than the ten that end the stretch, so a second closing line
    // would show up too.
    for (int tick = 0; tick < 150; ++tick) {
        run.Tick([](StreamSnapshot&) {});
    }
    // The first line, one a minute from 60.1 s to 600.1 s (the bytes of the last tenth of a
    // second that the line at 540.1 s had not told), and the end.
    ASSERT_EQ(run.lines.size(), 1u + 10u + 1u);
    EXPECT_EQ(run.lines.front(), "100 skipped 10 bytes outside frames, searching for the sync byte (10 in all)");
    // At 60100 ms 601 ticks have passed, 6010 bytes; the first line told 10 of them, which leaves
    // 6000.
    EXPECT_EQ(run.lines[1], "60100 still skipping bytes: 6000 in the last 60.0 s, 6010 in this stretch (6010 in all)");
    EXPECT_EQ(run.lines[10],
              "600100 still skipping bytes: 5990 in the last 60.0 s, 60000 in this stretch (60000 in all)");
    // The stretch runs from the first bytes at 100 ms to the last at 600000 ms, 599.9 s; the line
    // itself comes ten seconds later.
    EXPECT_EQ(run.lines.back(),
              "610000 no bytes skipped for 10.0 s; 60000 skipped in this stretch of 599.9 s (60000 in all)");
}

TEST(EventSequence, BytesNotYetToldAreToldAtTheStop) {
    TickRun run;
    for (int tick = 0; tick < 25; ++tick) {
        run.Tick([](StreamSnapshot& now) { now.counts.bytesSkipped += 10; });
    }
    EventLines stop;
    // The same snapshot is passed twice, so nothing changed since the last tick. The line comes
    // from the memory alone: 250 bytes counted less the 10 told at the first tick.
    DescribeStop(run.previous, run.previous, run.memory, stop);
    ASSERT_GE(stop.count, 1);
    EXPECT_EQ(std::string(stop.lines[0]), "skipped 240 more bytes at the stop (250 in all)");
}

// A consumer stopped for ten minutes while the ring overflows: the stall and the loss each
// have their first line, at most ten lines with running totals, and their end; the stall's
// length is the consumer's wait as the transfer measured it.
TEST(EventSequence, ATenMinuteStallIsToldInAFewLines) {
    TickRun run;
    run.Tick(
        [](StreamSnapshot& now) { SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed"); });
    const int64_t stallBegan = run.previous.atMs;
    int tick = 0;
    for (; tick < 6000; ++tick) {
        run.Tick([stallBegan](StreamSnapshot& now) {
            // The wait is made 700 ms longer than the time since the stall was first seen, so
            // lengths taken from the ticks would not match. At 60100 ms it is 60000 + 700, told as
            // 60.7 s.
            now.counts.currentConsumerWaitMs = now.atMs - stallBegan + 700;
            // A loss comes every fourth tick. Up to 60100 ms that is 150 losses of 1025, or 153750
            // samples; over the ten minutes 1500 losses make 1537500.
            if (now.atMs % 400 == 0) {
                now.counts.samplesLost += 1025;
                now.counts.lossEvents += 1;
                SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
            }
        });
    }
    const int64_t waited = run.previous.counts.currentConsumerWaitMs + 100;
    run.Tick([waited](StreamSnapshot& now) {
        now.counts.currentConsumerWaitMs = 0;
        now.counts.lastConsumerWaitMs = waited;
        now.counts.consumerWaitsEnded = 1;
    });
    // The 110 further ticks reach 611200 ms, past 610000, where ten seconds without a loss end
    // that stretch.
    for (; tick < 6000 + 110; ++tick) {
        run.Tick([](StreamSnapshot&) {});
    }
    std::vector<std::string> stallLines;
    std::vector<std::string> lossLines;
    // The search for "consumer" does not match "output file not consumed", so the status lines are
    // sorted in with the losses and counted in their limit.
    for (const std::string& line : run.lines) {
        (line.find("consumer") != std::string::npos ? stallLines : lossLines).push_back(line);
    }
    // At least three lines are required first: the checks below read index 1 and subtract 2 from
    // an unsigned size.
    ASSERT_GE(stallLines.size(), 3u);
    EXPECT_EQ(stallLines.front(), "100 consumer stalled: output file not consumed");
    EXPECT_LE(stallLines.size() - 2, 10u);
    EXPECT_EQ(stallLines[1],
              "60100 consumer still stalled: the output file has waited 60.7 s; 153750 samples lost meanwhile "
              "(153750 in all)");
    EXPECT_EQ(stallLines.back(), "600200 consumer resumed after 600.8 s");
    EXPECT_LE(lossLines.size(), 2u + 10u + 2u) << "the first loss, ten minutes of totals, the end, two statuses";
    EXPECT_NE(std::find(lossLines.begin(), lossLines.end(),
                        "610000 no samples lost for 10.0 s; 1537500 lost in this stretch of 599.6 s (1537500 in all)"),
              lossLines.end());
}

TEST(EventSequence, PortAwayAndBackThenAStallAndItsEnd) {
    TickRun run;
    // No DescribeStart runs in this test, so the memory is told by hand that the port had been
    // open; otherwise its closing would not be a failure.
    run.memory.portWasOpen = true;
    run.Tick([](StreamSnapshot& now) {
        now.portIsOpen = 0;
        now.portError = 5;
        std::snprintf(now.portReason, sizeof now.portReason, "Input/output error");
        SetStatus(now, ERR_PORT_NOT_OPEN, "serial port not open: COM3 (Input/output error)");
    });
    // The port stays closed and the status unchanged for twenty ticks, and none of them may add a
    // line.
    for (int tick = 0; tick < 20; ++tick) {
        run.Tick([](StreamSnapshot&) {});
    }
    run.Tick([](StreamSnapshot& now) {
        now.portIsOpen = 1;
        now.portError = 0;
        now.portReason[0] = '\0';
        SetStatus(now, 0, "no error");
        // The away time and the reopening are counted in the same tick as the port opens, so the
        // line need not wait: 2150 ms is told as 2.1 s.
        now.counts.portAwayMs = 2150;
        now.counts.portReopenings = 1;
    });
    run.Tick(
        [](StreamSnapshot& now) { SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed"); });
    for (int tick = 0; tick < 15; ++tick) {
        run.Tick([](StreamSnapshot&) {});
    }
    run.Tick([](StreamSnapshot& now) { SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed"); });
    // Only the counters change here. The overflow status stays, so the resumption comes without a
    // status line.
    run.Tick([](StreamSnapshot& now) {
        now.counts.consumerWaitsEnded = 1;
        now.counts.lastConsumerWaitMs = 1750;
    });
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "100 port COM3 failed: Input/output error",
                             "100 status: serial port not open: COM3 (Input/output error)",
                             "2200 port COM3 back after 2.1 s away",
                             "2200 status: no error",
                             "2300 consumer stalled: output file not consumed",
                             "2300 status: output file not consumed",
                             "3900 status: input buffers overflowed",
                             "4000 consumer resumed after 1.7 s",
                         }));
}

TEST(EventStart, TellsTheCommandLineThePortAndTheStatus) {
    StreamSnapshot now = Calm(0);
    EventMemory memory;
    memory.stall.active = true;  // left from an earlier run: a start forgets it
    EventLines lines;
    DescribeStart(now, "/port=COM3 /log=run.log", memory, lines);
    EXPECT_EQ(Texts(lines),
              (std::vector<std::string>{"start, transfer running, command line \"/port=COM3 /log=run.log\"",
                                        "port COM3 opened", "status: no error"}));
    EXPECT_FALSE(memory.stall.active);
    // The start also records the open port, so that a later closing is told as a failure.
    EXPECT_TRUE(memory.portWasOpen);
}

TEST(EventStart, APortMissingAtTheLaunchIsNotOpenThenOpened) {
    StreamSnapshot start = Calm(0);
    start.running = 0;
    start.portIsOpen = 0;
    start.portError = 2;
    std::snprintf(start.portReason, sizeof start.portReason, "No such file or directory");
    SetStatus(start, ERR_UNKNOWN_COMMAND, "unknown command argument");
    EventMemory memory;
    EventLines lines;
    DescribeStart(start, "", memory, lines);
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"start, transfer stopped, command line \"\"",
                                                      "port COM3 not open: No such file or directory",
                                                      "status: unknown command argument"}));
    // The copy keeps the stopped transfer and the status, so the port's opening is the only
    // change. The 5000 ms in between must not be told as time away.
    StreamSnapshot opened = start;
    opened.atMs = 5000;
    opened.portIsOpen = 1;
    EventLines next;
    DetectEvents(start, opened, memory, next);
    EXPECT_EQ(Texts(next), (std::vector<std::string>{"port COM3 opened"}))
        << "no time away: it was never open";
}

TEST(EventStop, GivesTheFinalCountersInOneLine) {
    StreamSnapshot now = Calm(0);
    now.counts.framesDecoded = 123456;
    now.counts.bytesSkipped = 7;
    now.counts.resyncs = 2;
    now.counts.portFailures = 1;
    now.counts.portReopenings = 1;
    now.counts.portAwayMs = 3250;
    now.counts.samplesLost = 4096;
    now.counts.lossEvents = 3;
    now.counts.filesHandedOver = 42;
    now.counts.longestConsumerWaitMs = 1999;
    now.counts.notConsumedMs = 60000;
    now.sinks.made = 500000;
    now.sinks.handOff.written = 495904;
    // Losses are kept per cause, indexed by the enum. The sums agree: 4000 + 96 = 4096 lost, and
    // 495904 + 4096 = 500000 made. Causes with a count of zero are left out of the line.
    now.sinks.handOff.lost[static_cast<int>(SinkLossCause::RingOverwritten)] = 4000;
    now.sinks.handOff.lost[static_cast<int>(SinkLossCause::Ended)] = 96;
    now.sinks.archive.written = 499000;
    now.sinks.archive.lost[static_cast<int>(SinkLossCause::Paused)] = 1000;
    EventMemory memory;
    // Both totals are marked as told already, so no line about remaining bytes or samples comes
    // before the stop line.
    memory.skipped.countTold = 7;
    memory.loss.countTold = 4096;
    EventLines lines;
    DescribeStop(now, now, memory, lines);
    EXPECT_EQ(
        Texts(lines),
        (std::vector<std::string>{
            "stop; samples made 500000, hand-off written 495904, lost 4096 (ring_overwritten 4000, ended 96), "
            "archive written 499000, lost 1000 (paused 1000); frames decoded 123456, bytes skipped 7, resyncs 2, "
            "port failures 1, port reopenings 1, port away 3.2 s, loss events 3, files handed over 42, longest "
            "consumer wait 1.9 s, output file not consumed 60.0 s"}));
}

// The end stops the reader, which closes the port: no failure. What else changed since the
// last tick is told before the stop.
TEST(EventStop, ThePortClosedByTheEndIsNoFailure) {
    const StreamSnapshot previous = Calm(1000);
    StreamSnapshot now = Calm(1100);
    now.portIsOpen = 0;
    // This count feeds the loss line, while the written and lost figures of the stop line come
    // from sinks, which is untouched here and so reads 0.
    now.counts.samplesLost = 5;
    now.counts.lossEvents = 1;
    EventMemory memory;
    // With the port known as open, DetectEvents would report this closing as a failure;
    // DescribeStop must not.
    memory.portWasOpen = true;
    EventLines lines;
    DescribeStop(previous, now, memory, lines);
    EXPECT_EQ(
        Texts(lines),
        (std::vector<std::string>{
            "lost 5 samples from the hand-off (5 in all); status: no error",
            "stop; samples made 0, hand-off written 0, lost 0, archive written 0, lost 0; frames decoded 0, "
            "bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port away 0.0 s, loss events 1, "
            "files handed over 0, longest consumer wait 0.0 s, output file not consumed 0.0 s"}));
}

}  // namespace
