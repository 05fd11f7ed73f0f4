#pragma once

#include <cstddef>
#include <cstdint>

#include "health/stream_snapshot.h"

// The events of the log, found by comparing what the program showed at one tick with what it
// shows at the next. Nothing here reads a clock or writes a file: the lines come back without
// their time stamps, and the caller writes them.
//
// A fault that goes on (the port away, a silent line, bytes skipped, samples lost, a stalled
// consumer) is told when it begins, then at most once every kOngoingLineIntervalMs with its
// running totals, and when it ends, so that a log of months stays readable. The durations are
// the ones the counters measured, where they measure one.

// The stop's line, with both sinks' books, is the longest.
inline constexpr size_t kEventLineSize = kSnapshotStatusSize + 640;
inline constexpr int kMostEventLines = 8 + kMostEventNotes;
inline constexpr int64_t kOngoingLineIntervalMs = 60000;
// Bytes skipped and samples lost end as a fault once none have come for this long.
inline constexpr int64_t kQuietEndMs = 10000;

struct EventLines {
    int count = 0;
    char lines[kMostEventLines][kEventLineSize];
};

// One fault that goes on: since when, when it was last told, when it last grew, and its count
// (bytes, samples) when it began, when it was last told and when it last grew.
struct OngoingFault {
    bool active = false;
    int64_t beganAtMs = 0;
    int64_t toldAtMs = 0;
    int64_t grewAtMs = 0;
    int64_t countAtBegin = 0;
    int64_t countTold = 0;
    int64_t countSeen = 0;
};

// What the detection keeps between ticks besides the previous snapshot.
struct EventMemory {
    bool portWasOpen = false;  // the port has been open at some tick
    OngoingFault portAway;     // an open port went away
    OngoingFault silence;      // the open port delivers no frame
    OngoingFault skipped;      // bytes skipped while searching for the sync byte
    OngoingFault loss;         // samples lost
    OngoingFault stall;        // "output file not consumed" began, and the output name is still taken
};

// The start: its command line, the run flag, the port as the launch left it, the status and
// the notes handed to the log. Resets `memory`.
void DescribeStart(const StreamSnapshot& now, const char* commandLine, EventMemory& memory,
                   EventLines& lines);

// What changed from `previous` to `now`, in this order: the run flag; the port (opened, failed
// with the system's reason, still away, back with the time it was away); the line silent and
// frames again; bytes skipped; samples lost (how many, and the status then); the consumer
// stalled and resumed (with the wait the counters measured); a new status text; the notes.
void DetectEvents(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines);

// The end, once the capture has finished: what changed since the last tick (but the port, which
// the end itself closes), bytes skipped and samples lost that no line has told yet, then the stop
// with the samples made, each sink's books and the final counters.
void DescribeStop(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines);
