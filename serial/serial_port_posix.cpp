#include "serial/serial_port_posix.h"

#include "platform/system_error.h"
#include "serial/port_device_name.h"
#include "serial/reader_loop.h"
#include "serial/serial_thread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

std::atomic<int> portDescriptor{-1};
std::atomic<int32_t> portModuleReady{0};

namespace {

// The device's own line settings from before the open, given back at the close.
termios originalSettings{};

// Raw bytes at 115200 8N1, no flow control in either direction, the modem's control lines
// ignored. Reads never wait (the port is non-blocking): each cycle takes what has arrived since
// the last. With a minimum of one byte, a line with nothing to read reads "try again", and only
// a terminal that has hung up reads the end of the file.
void ApplyLineSettings(termios& line) {
    cfmakeraw(&line);
    cfsetispeed(&line, B115200);
    cfsetospeed(&line, B115200);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
}

int32_t FailOpen(int descriptor, int error) {
    NotePortFailed(error);
    if (descriptor >= 0) close(descriptor);
    return 0;
}

const char* HintFor(int32_t error) {
    switch (error) {
        case EACCES:
            return " — is the user in the dialout group?";
        case EBUSY:
            return " — another program holds it";
        case ENOTTY:
            return " — is it a serial port?";
        default:
            return "";
    }
}

}  // namespace

int32_t OpenSerialPort(const char* portName) {
    portModuleReady.store(1);
    if (portDescriptor.load() >= 0) CloseSerialPort();

    char device[kPortDeviceNameSize];
    LinuxPortDevice(portName, device);
    const int descriptor = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return FailOpen(-1, errno);
    // The lock comes first, so that a device another program holds is left exactly as it was.
    // It is the only claim on the device: the kernel ends it with the process however it ends,
    // where the terminal's exclusive mode (TIOCEXCL) outlives a velmar that was killed and keeps
    // the next one out.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return FailOpen(descriptor, errno == EWOULDBLOCK ? EBUSY : errno);
    }
    termios line{};
    if (tcgetattr(descriptor, &line) != 0) return FailOpen(descriptor, errno);
    originalSettings = line;
    ApplyLineSettings(line);
    if (tcsetattr(descriptor, TCSANOW, &line) != 0) return FailOpen(descriptor, errno);
    // What the line held from before the open (a pty, a network bridge keep it) was taken at
    // times nobody can tell: the capture starts with the frames that come now.
    tcflush(descriptor, TCIFLUSH);
    // Pseudo-terminals have no modem lines and refuse this; a real port raises DTR and RTS.
    const int modemLines = TIOCM_DTR | TIOCM_RTS;
    ioctl(descriptor, TIOCMBIS, &modemLines);
    portDescriptor.store(descriptor);
    NotePortOpened();
    return 1;
}

void CloseSerialPort() {
    const int descriptor = portDescriptor.exchange(-1);
    if (descriptor >= 0) {
        // A device that has gone refuses both; there is nothing left to give back then.
        tcsetattr(descriptor, TCSANOW, &originalSettings);
        close(descriptor);
    }
    NotePortClosed();
}

void DescribePortFailure(char* text, size_t size) {
    char device[kPortDeviceNameSize];
    LinuxPortDevice(launchedPortName, device);
    const int32_t error = portError.load();
    if (error == 0) {
        std::snprintf(text, size, "%s: not open", device);
        return;
    }
    char reason[256];
    DescribeSystemError(error, reason, sizeof reason);
    std::snprintf(text, size, "%s: %s%s", device, reason, HintFor(error));
}
