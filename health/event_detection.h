#pragma once

#include <cstddef>
#include <cstdint>

#include "health/stream_snapshot.h"

// The events of the log, found by comparing what the program showed at one tick with what it
// shows at the next. Nothing here reads a clock or writes a file: the lines come back without
// their time stamps, and the caller writes them.

inline constexpr size_t kEventLineSize = kSnapshotStatusSize + 128;
inline constexpr int kMostEventLines = 8;
// Bytes skipped are told at most this often; a burst in between is added to the next line.
inline constexpr int64_t kSkippedLineIntervalMs = 1000;

struct EventLines {
    int count = 0;
    char lines[kMostEventLines][kEventLineSize];
};

// What the detection keeps between ticks besides the previous snapshot.
struct EventMemory {
    bool portWasOpen = false;      // the port has been open at some tick
    int64_t portLostAtMs = 0;      // when the open port went away (while it is away)
    bool consumerStalled = false;  // "output file not consumed" began and has not ended
    int64_t stallBeganAtMs = 0;
    int64_t skippedTold = 0;  // bytesSkipped as the last line about them told it
    bool skippedLineWritten = false;
    int64_t skippedLineAtMs = 0;
};

// The start: its command line, the run flag, the port as the launch left it and the status.
// Resets `memory`.
void DescribeStart(const StreamSnapshot& now, const char* commandLine, EventMemory& memory,
                   EventLines& lines);

// What changed from `previous` to `now`, in this order: the run flag; the port (opened, failed
// with the system's reason, back with the time it was away); bytes skipped (at most one line a
// second, with how many since the last one); samples lost (how many, and the status then); the
// consumer stalled ("output file not consumed" began) or resumed (a file was handed over, or
// the status cleared), with how long; a new status text.
void DetectEvents(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines);

// The end, once the capture has finished: what changed since the last tick (but the port, which
// the end itself closes), bytes skipped that no line has told yet, then the stop with the final
// counters.
void DescribeStop(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines);
