#pragma once

#include <atomic>
#include <cstddef>

#include "serial/serial_port.h"

// The open serial port's file descriptor, or -1 while none is open. OpenSerialPort opens the
// device of the port name ("COMn" is /dev/ttyS<n-1>, any other name a path) without making it
// the controlling terminal, and holds it exclusively: TIOCEXCL, and an advisory lock that
// another program taking the same care is refused by. CloseSerialPort gives the device back
// the line settings it had before.
extern std::atomic<int> portDescriptor;

// Why the port is not open (while it is not), for a person: the device, the system's reason and, where one
// helps, a hint ("/dev/ttyUSB0: Permission denied — is the user in the dialout group?").
void DescribePortFailure(char* text, size_t size);
