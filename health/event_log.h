#pragma once

#include <cstddef>

// The event log that "/log=FILE" asks for, as both programs keep it: one line per event, each
// beginning with the local time. Window thread (the 100 ms cycle) only. A log that cannot be
// opened or written never touches the capture or its status: the lines are counted as missed,
// the next event tries the file again, and the first failure leaves a note to show once.

// At start-up, once the options are applied and acquisition is launched: the start line with
// this start's command line, and the state the launch left.
void BeginEventLog(const char* commandLine);

// Once per tick, after the tick's work: the events since the last tick. A forwarded "/log"
// switches to its file here, saying so in both files.
void RunEventLogTick();

// At the end, once the capture has finished: the last events and the stop line with the final
// counters. Does nothing when the log was never begun.
void EndEventLog();

// The first failure to open or write the current log file, once: true with its text (the
// file and the system's reason) the first time only.
bool TakeEventLogFailureNote(char* text, size_t size);
