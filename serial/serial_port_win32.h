#pragma once

#include <atomic>
#include <cstdint>

// The open serial port as a Win32 HANDLE (kept as void* so this header needs no
// <windows.h>), or kInvalidPortHandle while none is open.
inline void* const kInvalidPortHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

extern std::atomic<void*> portHandle;

// Set by the first OpenSerialPort, cleared by StopSerialThread; the reader thread ends
// once it is clear.
extern std::atomic<int32_t> portModuleReady;

// Opens `portName` (COMn in its device form) exclusively for overlapped reading at 115200 8N1
// without flow control, DTR and RTS on, reads completing within 20 ms. 1 on success; 0 leaves
// no port open. Either way portIsOpen and portError tell the panel how it went.
int32_t OpenSerialPort(const char* portName);

// Closes the port if one is open; portIsOpen then reads 0.
void CloseSerialPort();
