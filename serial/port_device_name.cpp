#include "serial/port_device_name.h"

#include <cctype>
#include <cstdio>

namespace {

// A port number of at most this many digits: more would name no port on either system.
constexpr int kMaxPortDigits = 9;

// The number of a "COMn" name (case-insensitive, digits only after "COM"), else -1.
long ComPortNumber(const char* portName) {
    const char prefix[] = "COM";
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(portName[i])) != prefix[i]) return -1;
    }
    const char* digits = portName + 3;
    long number = 0;
    int count = 0;
    for (; digits[count] != '\0'; ++count) {
        if (count == kMaxPortDigits || !std::isdigit(static_cast<unsigned char>(digits[count]))) return -1;
        number = number * 10 + (digits[count] - '0');
    }
    return count > 0 ? number : -1;
}

}  // namespace

void WindowsPortDevice(const char* portName, char (&device)[kPortDeviceNameSize]) {
    const char* form = ComPortNumber(portName) >= 0 ? "\\\\.\\%s" : "%s";
    std::snprintf(device, sizeof device, form, portName);
}

void LinuxPortDevice(const char* portName, char (&device)[kPortDeviceNameSize]) {
    const long number = ComPortNumber(portName);
    if (number >= 1) {
        std::snprintf(device, sizeof device, "/dev/ttyS%ld", number - 1);
    } else {
        std::snprintf(device, sizeof device, "%s", portName);
    }
}
