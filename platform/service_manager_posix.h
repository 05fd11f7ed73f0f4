#pragma once

#include <cstdint>

// The service manager's notification socket (systemd's NOTIFY_SOCKET), through libsystemd.
// Outside a service (no NOTIFY_SOCKET) every call does nothing.

// Sends one notification, lines of "NAME=value" ("READY=1", "WATCHDOG=1", "STATUS=...").
void NotifyServiceManager(const char* state);

// The watchdog's interval in microseconds that the manager set for this process
// (WATCHDOG_USEC, for this process's id when WATCHDOG_PID is given); 0 when it keeps none.
uint64_t ServiceWatchdogMicroseconds();
