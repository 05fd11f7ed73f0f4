#include "serial/port_device_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DeviceCase {
    const char* portName;
    const char* windowsDevice;  // what CreateFileA is given
    const char* linuxDevice;    // what open() is given
};

// Windows finds COM10 and above only in the device form; Linux has no COM names and takes the
// n-th built-in port, counted from ttyS0, for the default name.
const DeviceCase kCases[] = {
    {"COM1", "\\\\.\\COM1", "/dev/ttyS0"},
    {"COM9", "\\\\.\\COM9", "/dev/ttyS8"},
    {"COM10", "\\\\.\\COM10", "/dev/ttyS9"},
    {"COM255", "\\\\.\\COM255", "/dev/ttyS254"},
    {"com12", "\\\\.\\com12", "/dev/ttyS11"},
    {"\\\\.\\COM3", "\\\\.\\COM3", "\\\\.\\COM3"},
    {"\\\\?\\COM4", "\\\\?\\COM4", "\\\\?\\COM4"},
    {"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
    {"COM", "COM", "COM"},
    {"COM1a", "COM1a", "COM1a"},
    {"COMX", "COMX", "COMX"},
    {"CO", "CO", "CO"},
    {"NUL", "NUL", "NUL"},
    {"", "", ""},
    // No port 0 on Linux: the name is taken as a path and fails there, naming itself.
    {"COM0", "\\\\.\\COM0", "COM0"},
    // Digits beyond any port number are no port name.
    {"COM1234567890", "COM1234567890", "COM1234567890"},
};

TEST(PortDeviceName, WindowsGetsTheDeviceFormForEveryComPort) {
    for (const DeviceCase& c : kCases) {
        char device[kPortDeviceNameSize];
        WindowsPortDevice(c.portName, device);
        EXPECT_EQ(std::string(device), c.windowsDevice) << "port name \"" << c.portName << "\"";
    }
}

TEST(PortDeviceName, LinuxMapsComPortsToTtySAndTakesOtherNamesAsPaths) {
    for (const DeviceCase& c : kCases) {
        char device[kPortDeviceNameSize];
        LinuxPortDevice(c.portName, device);
        EXPECT_EQ(std::string(device), c.linuxDevice) << "port name \"" << c.portName << "\"";
    }
}

TEST(PortDeviceName, TheLongestPathIsPassedWhole) {
    const std::string path(kPortNameLimit, 'p');
    char device[kPortDeviceNameSize];
    WindowsPortDevice(path.c_str(), device);
    EXPECT_EQ(std::string(device), path);
    LinuxPortDevice(path.c_str(), device);
    EXPECT_EQ(std::string(device), path);
}

}  // namespace
