#pragma once

// What must hold of the settings after any option text has been parsed, whatever it held.

// Puts every value the option parser touches back to its start value, and routes "/fs" and
// "/quit" to recorders, so that neither starts a process nor ends the fuzzer.
void ResetParserState();

// Checks the settings, the acquisition values and the status after one ParseCommandLine.
// A parse that "/fs" or "/quit" ended skips the final steps (the recorders know whether one
// did), so the checks that those steps establish are left out for it.
void CheckParserState();
