#include "app/port_status.h"

#include "health/stream_health.h"
#include "output/status_codes.h"
#include "platform/system_error.h"
#include "serial/serial_thread.h"

#include <cstdio>

namespace {

// The reason the status gave last, so that a new one shows.
int32_t reportedError = 0;

// Whether a silent line may take the status: nothing else stands, or only an option's problem,
// which was said in full when it came and stays a fact of the settings.
bool SilenceMayShow(StatusCode status) {
    return status == 0 || status == ERR_UNKNOWN_COMMAND || status == ERR_ILLEGAL_PARAMETER;
}

// A silent line shows while nothing more pressing stands, and clears when frames come again.
void ReportLineSilence() {
    if (LineIsSilent()) {
        if (SilenceMayShow(lastStatus)) SetStatusWithReason(ERR_NO_FRAMES, launchedPortName, 0);
    } else if (lastStatus == ERR_NO_FRAMES) {
        lastStatus = 0;
    }
}

}  // namespace

bool ReportPortState() {
    const StatusCode before = lastStatus;
    if (portIsOpen.load() != 0) {
        if (lastStatus == ERR_PORT_NOT_OPEN) lastStatus = 0;
        ReportLineSilence();
        return lastStatus != before;
    }
    if (lastStatus == ERR_NO_FRAMES) lastStatus = 0;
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
