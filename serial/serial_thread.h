#pragma once

#include <atomic>
#include <cstdint>

#include "base/settings.h"

// Resets the decoder, configures decimatingBuffer from the settings, opens the port and
// starts the reader thread. 1 when the port is open and the thread runs; 0 when the port
// cannot be opened (the thread still starts and goes on trying to open it about once a
// second) or the thread cannot be created.
int32_t LaunchSerialThread();

// Asks the reader thread to end and waits up to about one second; closes the port. A reader
// still running then is shut out of the decoder and the buffer if it is outside them (blocked
// in a port's open) and left to end by itself; caught inside them, it is ended by force where
// the platform can. 1 when no thread existed, it ended by itself, or it is shut out: the
// decoder and the buffer are then the caller's to finish the capture with. 0 when they are not.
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
