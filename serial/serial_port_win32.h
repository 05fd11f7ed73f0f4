#pragma once

#include <atomic>
#include <cstdint>

#include "serial/serial_port.h"

// The open serial port as a Win32 HANDLE (kept as void* so this header needs no
// <windows.h>), or kInvalidPortHandle while none is open. OpenSerialPort opens COMn in its
// device form, for overlapped reading.
inline void* const kInvalidPortHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

extern std::atomic<void*> portHandle;
