/*
 * Passes notifications to libsystemd and reads its watchdog setting.
 */
#include "platform/service_manager_posix.h"

#include <systemd/sd-daemon.h>

void NotifyServiceManager(const char* state) {
    sd_notify(0, state);
}

uint64_t ServiceWatchdogMicroseconds() {
    uint64_t microseconds = 0;
    // A negative result, an error, also gives 0.
    return sd_watchdog_enabled(0, &microseconds) > 0 ? microseconds : 0;
}
