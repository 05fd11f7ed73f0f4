#pragma once

// Ends the capture without throwing away what it holds: stops the reader thread, enters the
// frames still staged in the decoder into the buffer, moves what the transfer has not taken
// into the temporary file and hands that over when the output name is free (otherwise it
// keeps its temporary name); the archive takes what it has not taken. What neither could write is
// counted lost with its cause, so each sink's books close: made = written + lost + off. At
// window close, "/quit" and "/fs"; only the first call acts.
void FinishCapture();
