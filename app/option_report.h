#pragma once

#include <cstddef>

#include "app/command_line.h"

// A command line's problems, each in words: "option "/dec=0": illegal parameter value (1 to
// 531441)". Cycle thread only.

// Room for one problem's words with the longest token and a prefix.
inline constexpr size_t kOptionProblemTextSize = 256;

// Hands each problem to the event log, after `prefix` (empty for the start's own command line),
// and says how many more there were.
void LogOptionProblems(const OptionProblems& problems, const char* prefix);

// A start's own command line beyond the 255 characters velmar.exe reads: `leftOut`, its tokens
// from the first left out on, named in the event log and the status (nothing when empty).
void ReportLeftOutTokens(const char* leftOut);
