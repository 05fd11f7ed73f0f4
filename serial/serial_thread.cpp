#include "serial/serial_thread.h"

// Defined apart from the Win32 reader so that the status panel and its tests link them
// on any platform.
std::atomic<int32_t> bytesReceived{0};
std::atomic<int32_t> exitRequested{0};
std::atomic<int32_t> portIsOpen{0};
std::atomic<int32_t> portError{0};
char launchedPortName[kPortNameLimit + 1] = "";
