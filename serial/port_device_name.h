#pragma once

#include <cstddef>

#include "base/settings.h"

// Room for any port setting with a device prefix in front of it, terminator included.
inline constexpr size_t kPortDeviceNameSize = kPortNameLimit + 16;

// The name Windows is asked to open for a port setting. Windows opens ports past COM9 only in
// their device form ("\\.\COM10"), which serves COM1 to COM9 as well: every "COM" followed by
// digits alone (any letter case) gets that prefix. A name that carries a device prefix already
// ("\\.\", "\\?\"), or names anything else, is passed on as it stands.
void WindowsPortDevice(const char* portName, char (&device)[kPortDeviceNameSize]);

// The device Linux opens for a port setting: "COMn" (any letter case, n from 1 on) is the n-th
// built-in serial port, /dev/ttyS<n-1>, so that the default "COM1" finds /dev/ttyS0; any other
// name is a path ("/dev/ttyUSB0").
void LinuxPortDevice(const char* portName, char (&device)[kPortDeviceNameSize]);
