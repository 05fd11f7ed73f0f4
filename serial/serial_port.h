#pragma once

#include <atomic>
#include <cstdint>

// The serial port as every platform's reader uses it; the platform's own header adds the open
// port's handle.

// Set by the first OpenSerialPort, cleared by StopSerialThread; the reader thread ends once
// it is clear.
extern std::atomic<int32_t> portModuleReady;

// Opens `portName` exclusively and configures the line: 115200 baud, 8 data bits, no parity,
// 1 stop bit, no flow control, DTR and RTS on, reads returning within 20 ms. 1 on success; 0
// leaves no port open. Either way portIsOpen and portError tell how it went.
int32_t OpenSerialPort(const char* portName);

// Closes the port if one is open; portIsOpen then reads 0.
void CloseSerialPort();
