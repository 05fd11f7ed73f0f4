#pragma once

// The status panel of the Linux program, on standard error. On a terminal it is redrawn in
// place, fitted to the terminal's width; anywhere else (a service's journal, a pipe, a file)
// a line with the local time is written each time the status text changes, and nothing is
// ever redrawn. The writing happens on a thread of its own: standard error that is not taken
// (a terminal stopped with Ctrl-S, a stalled ssh session, a pipe into a pager nobody reads)
// costs redraws and lines, never a tick of the capture.

// Decides between the two forms by looking at standard error, and starts the writer.
void BeginStatusOutput();

// Gives the line drawn below the panel on a terminal (the measured rate and the losses); asked
// only there, so that a program without a terminal does not compose it every tick.
using StreamLineSource = const char* (*)();

// Once per tick: redraws the panel, or writes the status text when it has changed.
void UpdateStatusOutput(StreamLineSource streamLine);

// A message of its own ("velmar: ..."), on a line above the panel.
void ShowStatusNote(const char* text);

// A last update, the cursor of a terminal below the panel, then `closingText` (the stream's
// summary). The writer is given a moment (kStatusEndPatienceMs) to write what waits; standard
// error that takes nothing for longer loses it, and the program ends all the same.
inline constexpr int kStatusEndPatienceMs = 2000;
void EndStatusOutput(StreamLineSource streamLine, const char* closingText);
