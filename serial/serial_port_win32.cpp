#include "serial/serial_port_win32.h"

#include "serial/port_device_name.h"
#include "serial/reader_loop.h"

#include <windows.h>

#include <type_traits>

static_assert(std::is_same_v<HANDLE, void*>, "portHandle stores a HANDLE as void*");
static_assert(sizeof(DCB) == 28, "the device control block the driver expects");

std::atomic<void*> portHandle{kInvalidPortHandle};
std::atomic<int32_t> portModuleReady{0};

namespace {

// Keeps the system's reason for the failed step (closing the port would overwrite it).
int32_t FailOpen() {
    NotePortFailed(static_cast<int32_t>(GetLastError()));
    CloseSerialPort();
    return 0;
}

// Only the fields the line needs change; everything else keeps what the driver reported.
void ApplyLineSettings(DCB& dcb) {
    dcb.BaudRate = 115200;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.XonLim = 2048;
    dcb.XoffLim = 2048;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
}

// Every read returns within 20 ms with whatever has arrived, so the reader thread sees a
// stop request promptly even on a silent line.
COMMTIMEOUTS ReadTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 20;
    timeouts.WriteTotalTimeoutMultiplier = 80;
    timeouts.WriteTotalTimeoutConstant = 100;
    return timeouts;
}

}  // namespace

void CloseSerialPort() {
    const HANDLE port = portHandle.exchange(INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    NotePortClosed();
}

int32_t OpenSerialPort(const char* portName) {
    portModuleReady.store(1);
    if (portHandle.load() != INVALID_HANDLE_VALUE) CloseSerialPort();

    char device[kPortDeviceNameSize];
    WindowsPortDevice(portName, device);
    const HANDLE port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return FailOpen();
    portHandle.store(port);

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(port, &dcb)) return FailOpen();
    ApplyLineSettings(dcb);
    COMMTIMEOUTS timeouts = ReadTimeouts();
    if (!SetCommState(port, &dcb) || !SetCommTimeouts(port, &timeouts)) return FailOpen();
    NotePortOpened();
    return 1;
}
