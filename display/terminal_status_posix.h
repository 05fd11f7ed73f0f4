#pragma once

// The status panel of the Linux program, on standard error. On a terminal it is redrawn in
// place, fitted to the terminal's width; anywhere else (a service's journal, a pipe, a file)
// a line with the local time is written each time the status text changes, and nothing is
// ever redrawn.

// Decides between the two forms by looking at standard error.
void BeginStatusOutput();

// Gives the line drawn below the panel on a terminal (the measured rate and the losses); asked
// only there, so that a program without a terminal does not compose it every tick.
using StreamLineSource = const char* (*)();

// Once per tick: redraws the panel, or writes the status text when it has changed.
void UpdateStatusOutput(StreamLineSource streamLine);

// A last update, then the cursor of a terminal goes below the panel.
void EndStatusOutput(StreamLineSource streamLine);
