#pragma once

#include <atomic>
#include <cstdint>

#include "base/settings.h"

// Resets the decoder, configures decimatingBuffer from the settings, opens the port and
// starts the reader thread. 1 when the port is open and the thread runs; 0 when the port
// cannot be opened (the thread still starts and goes on trying to open it about once a
// second) or the thread cannot be created.
int32_t LaunchSerialThread();

// Asks the reader thread to end, waits up to about one second, then ends it by force;
// closes the port. 1 when no thread existed or it ended by itself, else 0.
int32_t StopSerialThread();

// Bytes read from the port since the latest successful launch (shown by the status panel).
extern std::atomic<int32_t> bytesReceived;

// Set by StopSerialThread; the reader thread ends at its next pass.
extern std::atomic<int32_t> exitRequested;

// 1 while the port is open; 0 while it is missing (at launch, or gone during the run) and
// the reader thread tries to open it again.
extern std::atomic<int32_t> portIsOpen;
// The system's error number of the latest failed attempt to open or read the port; 0 when
// none has failed since the port last opened.
extern std::atomic<int32_t> portError;

// The port this acquisition opens: a forwarded "/port" changes the setting, not the port.
extern char launchedPortName[kPortNameLimit + 1];
