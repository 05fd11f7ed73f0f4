#pragma once

// The Linux program's cycle takes the port's bytes itself, once per 100 ms cycle, before it
// moves samples: reads whatever the port holds and decodes it, every byte in order. A port
// that has hung up, or whose reads keep failing, is closed, and the reader thread opens it
// again once it is back. Called by the cycle only (and by StopSerialThread for the last bytes).
void TakeWaitingBytes();
