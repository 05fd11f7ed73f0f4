#pragma once

#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "base/stream_counters.h"
#include "health/event_notes.h"
#include "health/sink_figures.h"
#include "output/status_codes.h"
#include "platform/clock_sync.h"

// Room for the longest status text (a code's words, a file name and the system's reason).
inline constexpr size_t kSnapshotStatusSize = 640;
inline constexpr size_t kSnapshotReasonSize = 256;

// What the program shows of the stream at one tick: the health counters, the port, the status
// and the run flag, copied so that two ticks can be compared.
struct StreamSnapshot {
    int64_t atMs = 0;  // a monotonic clock, for the durations between events
    int32_t running = 0;
    int32_t portIsOpen = 0;
    int32_t portError = 0;
    StatusCode status = 0;
    char statusText[kSnapshotStatusSize] = "";
    char portReason[kSnapshotReasonSize] = "";  // the system's words for portError; empty for 0
    char portName[kPortNameLimit + 1] = "";

    StreamCountValues counts;
    SinkFigures sinks;
    EventNotes notes;  // handed to the log since the snapshot before
    ClockSync clockSync = ClockSync::Unknown;  // the system clock's, looked at every 10 s
};

// Where the system clock's state is read from (a test's own in the tests).
extern ClockSync (*readClockSync)();

// Reads the counters, the sinks' books, the port's state, lastStatus with its text and the run flag now, and
// takes the notes handed to the log; the system clock's state as it was last looked at.
void TakeStreamSnapshot(int64_t atMs, StreamSnapshot& snapshot);
