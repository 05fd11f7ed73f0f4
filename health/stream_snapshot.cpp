/*
 * Copies the run flag, port, status, counters and sink ledgers into the caller's snapshot, one
 * after another and under no common lock, so the values may lie moments apart.
 */
#include "health/stream_snapshot.h"

#include <cstdio>

#include "base/run_state.h"
#include "base/stream_counters.h"
#include "platform/system_error.h"
#include "serial/serial_thread.h"

ClockSync (*readClockSync)() = ReadClockSync;

namespace {

constexpr int64_t kClockLookMs = 10000;

// The system clock's state, looked at once in kClockLookMs: it changes seldom, and a tick should
// cost no more calls than it needs.
ClockSync ClockSyncAt(int64_t atMs) {
    // Makes the first call look whatever its time; after a look at 5000 ms, the next comes at
    // 15000 ms or later.
    static bool looked = false;
    static int64_t lookedAtMs = 0;
    static ClockSync seen = ClockSync::Unknown;
    if (!looked || atMs - lookedAtMs >= kClockLookMs) {
        looked = true;
        lookedAtMs = atMs;
        seen = readClockSync();
    }
    return seen;
}

}  // namespace

void TakeStreamSnapshot(int64_t atMs, StreamSnapshot& snapshot) {
    snapshot.atMs = atMs;
    snapshot.running = isRunning;
    snapshot.portIsOpen = portIsOpen.load();
    snapshot.portError = portError.load();
    snapshot.status = lastStatus;
    std::snprintf(snapshot.statusText, sizeof snapshot.statusText, "%s", GetStatusText(lastStatus));
    // Uses the number already copied, not a second load, so the words and the number agree.
    if (snapshot.portError != 0) {
        DescribeSystemError(snapshot.portError, snapshot.portReason, sizeof snapshot.portReason);
    } else {
        // A reused snapshot would otherwise keep the words of an earlier error.
        snapshot.portReason[0] = '\0';
    }
    std::snprintf(snapshot.portName, sizeof snapshot.portName, "%s", launchedPortName);

    snapshot.counts = ReadStreamCounters();
    snapshot.sinks = ReadSinkFigures();
    TakeEventNotes(snapshot.notes);
    snapshot.clockSync = ClockSyncAt(atMs);
}
