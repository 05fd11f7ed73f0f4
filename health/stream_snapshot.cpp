#include "health/stream_snapshot.h"

#include <cstdio>

#include "base/run_state.h"
#include "base/stream_counters.h"
#include "platform/system_error.h"
#include "serial/serial_thread.h"

void TakeStreamSnapshot(int64_t atMs, StreamSnapshot& snapshot) {
    snapshot.atMs = atMs;
    snapshot.running = isRunning;
    snapshot.portIsOpen = portIsOpen.load();
    snapshot.portError = portError.load();
    snapshot.status = lastStatus;
    std::snprintf(snapshot.statusText, sizeof snapshot.statusText, "%s", GetStatusText(lastStatus));
    if (snapshot.portError != 0) {
        DescribeSystemError(snapshot.portError, snapshot.portReason, sizeof snapshot.portReason);
    } else {
        snapshot.portReason[0] = '\0';
    }
    std::snprintf(snapshot.portName, sizeof snapshot.portName, "%s", launchedPortName);

    snapshot.counts = ReadStreamCounters();
    snapshot.sinks = ReadSinkFigures();
    TakeEventNotes(snapshot.notes);
}
