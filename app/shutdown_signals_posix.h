#pragma once

// Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal or the ssh session went away) and SIGQUIT
// (Ctrl-\) end velmar as closing the window ends velmar.exe: the capture is finished, nothing
// of it is thrown away, and the exit code is 0. They are blocked in every thread and read
// from a descriptor by the main loop, so that no work is ever done in a signal handler, no
// read of the reader thread is interrupted, and a second signal during the end simply waits
// unread.

// Blocks these signals for the calling thread and every thread it starts from now on (call it
// before any thread starts), and ignores SIGPIPE (a closed standard error must not end the
// program before its file is kept). Returns a descriptor that becomes readable when one of
// the signals arrives; -1 on failure.
int OpenShutdownSignals();

// Takes the signal that arrived from the descriptor; returns its number, 0 when none was there.
int TakeShutdownSignal(int descriptor);
