#pragma once

// "/fs" starts the program's successor while the current instance still stands: a plain
// start of the successor would find that instance (its window, or its socket) and hand its
// options back to it.
// The parse therefore names this process to whatever it starts, and a start so named first
// waits for the named process to end.

#include "app/command_line.h"

// ParseCommandLine, with this process named as the predecessor of any program it starts.
void ParseCommandLineAsPredecessor(const char* text, OptionProblems* problems = nullptr,
                                   CommandLineOrigin origin = CommandLineOrigin::Forwarded);

// At entry: when this start was made by an instance that is ending, wait (at most a few
// seconds) until it has ended.
void WaitForPredecessor();
