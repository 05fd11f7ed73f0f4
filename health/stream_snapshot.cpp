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

    const StreamCounters& counters = streamCounters;
    snapshot.framesDecoded = counters.framesDecoded.load();
    snapshot.bytesSkipped = counters.bytesSkipped.load();
    snapshot.resyncs = counters.resyncs.load();
    snapshot.portFailures = counters.portFailures.load();
    snapshot.portReopenings = counters.portReopenings.load();
    snapshot.portAwayMs = counters.portAwayMs.load();
    snapshot.samplesLost = counters.samplesLost.load();
    snapshot.lossEvents = counters.lossEvents.load();
    snapshot.filesHandedOver = counters.filesHandedOver.load();
    snapshot.longestConsumerWaitMs = counters.longestConsumerWaitMs.load();
    snapshot.notConsumedMs = counters.notConsumedMs.load();
}
