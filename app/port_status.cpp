#include "app/port_status.h"

#include "output/status_codes.h"
#include "platform/system_error.h"
#include "serial/serial_thread.h"

#include <cstdio>

namespace {

// The reason the status gave last, so that a new one shows.
int32_t reportedError = 0;

}  // namespace

bool ReportPortState() {
    const StatusCode before = lastStatus;
    if (portIsOpen.load() != 0) {
        if (lastStatus == ERR_PORT_NOT_OPEN) lastStatus = 0;
        return lastStatus != before;
    }
    const int32_t error = portError.load();
    const bool newReason = error != reportedError;
    reportedError = error;
    SetStatusWithReason(ERR_PORT_NOT_OPEN, launchedPortName, error);
    return lastStatus != before || newReason;
}

void DescribePortState(char (&text)[kPortStateTextSize]) {
    const size_t size = sizeof text;
    if (portIsOpen.load() != 0) {
        std::snprintf(text, size, "Serial port: %s, open", launchedPortName);
        return;
    }
    const int32_t error = portError.load();
    if (error == 0) {
        std::snprintf(text, size, "Serial port: %s, not open", launchedPortName);
        return;
    }
    char reason[256];
    DescribeSystemError(error, reason, sizeof reason);
    std::snprintf(text, size, "Serial port: %s, not open (%s)", launchedPortName, reason);
}
