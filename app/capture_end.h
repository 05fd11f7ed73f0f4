#pragma once

// Ends the capture without throwing away what it holds: stops the reader thread, enters the
// frames still staged in the decoder into the buffer, moves what the transfer has not taken
// into the temporary file and hands that over when the output name is free (otherwise it
// keeps its temporary name). At window close, "/quit" and "/fs"; only the first call acts.
void FinishCapture();
