#pragma once

#include <atomic>
#include <cstdint>

// Resets the decoder, configures decimatingBuffer from the settings, opens the port and
// starts the reader thread. 1 when the thread runs, 0 when the port cannot be opened or
// the thread cannot be created.
int32_t LaunchSerialThread();

// Asks the reader thread to end, waits up to about one second, then ends it by force;
// closes the port. 1 when no thread existed or it ended by itself, else 0.
int32_t StopSerialThread();

// Bytes read from the port since the latest successful launch (shown by the status panel).
extern std::atomic<int32_t> bytesReceived;

// Set by StopSerialThread; the reader thread ends at its next pass.
extern std::atomic<int32_t> exitRequested;
