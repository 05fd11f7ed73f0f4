#include "app/service_notice_posix.h"

#include <cstdio>
#include <cstring>

#include "app/watchdog_cadence.h"
#include "output/status_codes.h"
#include "platform/service_manager_posix.h"

namespace {

// "STATUS=" and the longest status text, with its subject and reason, cut to this.
constexpr size_t kStatusMessageSize = 512;

int32_t ticksBetweenPings = 0;
int32_t ticksSincePing = 0;
char sentStatus[kStatusMessageSize] = "";

// The status text as a notification; true when it differs from the one sent last.
bool StatusChanged(char (&message)[kStatusMessageSize]) {
    std::snprintf(message, sizeof message, "STATUS=%s", GetStatusText(lastStatus));
    if (std::strcmp(message, sentStatus) == 0) {
        return false;
    }
    std::memcpy(sentStatus, message, sizeof sentStatus);
    return true;
}

}  // namespace

void NoticeServiceReady() {
    ticksBetweenPings = TicksBetweenWatchdogPings(ServiceWatchdogMicroseconds());
    ticksSincePing = 0;
    char status[kStatusMessageSize];
    StatusChanged(status);
    char message[kStatusMessageSize + 16];
    std::snprintf(message, sizeof message, "READY=1\n%s", status);
    NotifyServiceManager(message);
}

void NoticeServiceTick() {
    if (ticksBetweenPings > 0 && ++ticksSincePing >= ticksBetweenPings) {
        ticksSincePing = 0;
        NotifyServiceManager("WATCHDOG=1");
    }
    char status[kStatusMessageSize];
    if (StatusChanged(status)) {
        NotifyServiceManager(status);
    }
}

void NoticeServiceStopping() {
    NotifyServiceManager("STOPPING=1\nSTATUS=ending: handing over what was captured");
}
