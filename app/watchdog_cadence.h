#pragma once

#include <cstdint>

// How many 100 ms ticks lie between two "alive" messages to a service manager whose watchdog
// ends a process that has been silent for watchdogMicroseconds: a few messages within each
// interval, so that a late tick or two never costs the process, yet at most one a second.
// 0 when there is no watchdog (0 microseconds): then no message at all.
int32_t TicksBetweenWatchdogPings(uint64_t watchdogMicroseconds);
