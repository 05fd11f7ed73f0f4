#pragma once

#include <cstddef>

// The metrics file that "/metrics=FILE" asks for, as both programs keep it: the stream's
// counters, rates, status and times in the Prometheus text format, written whole every
// kMetricsPeriodTicks and at the end. Called on the cycle's thread only; the files are written
// by a thread of their own, so a slow or hung file system costs updates of the file, never a
// tick of the capture.

inline constexpr int kMetricsPeriodTicks = 100;  // 10 s of the 100 ms cycle

// At start-up, once the options are applied: the start time. The first file follows at the
// first tick.
void BeginMetrics();

// Once per tick, after the tick's work. A forwarded "/metrics" takes effect at once: its file is
// written at this tick (none, for an empty name).
void RunMetricsTick();

// At the end, once the capture has finished: the last file. The writer is given
// kMetricsEndPatienceMs to take it and as long to write it; a file system that hangs longer
// keeps it, and the program ends all the same.
inline constexpr int kMetricsEndPatienceMs = 1000;
void EndMetrics();

// The first failure to write the metrics file, once (until a file is written again), for the
// status line: true with its text the first time only. The event log has it already.
bool TakeMetricsFailureNote(char* text, size_t size);
