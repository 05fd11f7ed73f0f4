#pragma once

#include <cstddef>

// The event log that "/log=FILE" asks for, as both programs keep it: one line per event, each
// beginning with the local time. Called on the window thread (the 100 ms cycle) only; the
// lines are written by a thread of the log's own, so a slow or hung file never holds up the
// cycle. A log that cannot be opened or written never touches the capture or its status: the
// lines are counted as missed, the next event tries the file again, and the first failure
// leaves a note to show once.

// At start-up, once the options are applied and acquisition is launched: the start line with
// this start's command line, and the state the launch left.
void BeginEventLog(const char* commandLine);

// Once per tick, after the tick's work: the events since the last tick. A forwarded "/log"
// switches to its file here, saying so in both files.
void RunEventLogTick();

// A command line that a second start forwarded, before it is applied.
void LogForwardedCommandLine(const char* commandLine);

// At the end, once the capture has finished: the last events and the stop line with the final
// counters. The writer is given a moment (kEventLogEndPatienceMs) to write what waits; a file
// that hangs longer keeps the lines, and the program ends all the same. Does nothing when the
// log was never begun.
inline constexpr int kEventLogEndPatienceMs = 2000;
void EndEventLog();

// The first failure to open or write the current log file, once: true with its text (the
// file and the system's reason) the first time only.
bool TakeEventLogFailureNote(char* text, size_t size);
