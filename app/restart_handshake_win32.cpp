#include "app/restart_handshake.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"

namespace {

constexpr const char* kPredecessorVariable = "VELMAR_PREDECESSOR_PID";
constexpr DWORD kPredecessorWaitMs = 10000;
constexpr DWORD kPollMs = 50;

}  // namespace

void ParseCommandLineAsPredecessor(const char* text, OptionProblems* problems, CommandLineOrigin origin) {
    char processId[16];
    std::snprintf(processId, sizeof(processId), "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    SetEnvironmentVariableA(kPredecessorVariable, processId);
    ParseCommandLine(text, problems, origin);
    SetEnvironmentVariableA(kPredecessorVariable, nullptr);
}

void WaitForPredecessor() {
    char processId[16];
    const DWORD length = GetEnvironmentVariableA(kPredecessorVariable, processId, sizeof(processId));
    if (length == 0 || length >= sizeof(processId)) {
        return;
    }
    SetEnvironmentVariableA(kPredecessorVariable, nullptr);  // not for our own children
    HANDLE predecessor = OpenProcess(SYNCHRONIZE, FALSE, std::strtoul(processId, nullptr, 10));
    if (predecessor == nullptr) {
        return;  // already gone
    }
    // The predecessor's start of this program waits until this one is ready for input; a
    // wait that also watches for messages counts as ready, so the predecessor can go on to
    // its end. No window exists yet, so no message is left unhandled.
    for (DWORD waited = 0; waited < kPredecessorWaitMs; waited += kPollMs) {
        if (MsgWaitForMultipleObjects(1, &predecessor, FALSE, kPollMs, QS_ALLINPUT) == WAIT_OBJECT_0) {
            break;
        }
    }
    CloseHandle(predecessor);
}
