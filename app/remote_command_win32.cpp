#include "app/remote_command_win32.h"

#include <windows.h>

#include <cstring>

#include "app/option_report.h"
#include "app/program_win32.h"
#include "app/remote_command.h"
#include "app/restart_handshake.h"
#include "base/settings.h"
#include "base/run_state.h"

int32_t OnCopyData(HWND, uintptr_t, const COPYDATASTRUCT* message) {
    char text[kCommandLineLimit + 1];
    if (message == nullptr ||
        !ExtractRemoteCommand(message->dwData, message->cbData, message->lpData, text)) {
        return 0;
    }
    OptionProblems problems;
    ParseCommandLineAsPredecessor(text, &problems);
    LogOptionProblems(problems, "forwarded command line: ");
    return 1;
}

namespace {
// A hand-over can meet an instance that is just ending ("/fs" starts its successor before it
// has left): such a send gets no answer and the window is gone afterwards. Look again then.
constexpr int kHandOverAttempts = 3;
// A running instance that does not take the command line within this time is taken for hung
// and left alone: this start then runs on its own instead of hanging with it.
constexpr UINT kHandOverTimeoutMs = 5000;
}  // namespace

bool ForwardToRunningInstance() {
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        HWND running = FindWindowA(kWindowClassName, nullptr);
        if (running == nullptr) {
            return true;
        }
        // Both requests are left with the running instance's thread, not waited for: a hung
        // instance would otherwise hold this start before the time-out below could apply.
        // That thread brings its window forward itself, so it is given this start's right to.
        DWORD runningProcess = 0;
        GetWindowThreadProcessId(running, &runningProcess);
        AllowSetForegroundWindow(runningProcess);
        ShowWindowAsync(running, settings.showMode);
        SetWindowPos(running, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
        COPYDATASTRUCT message{};
        message.dwData = REMOTE_COMMAND_TAG;
        message.cbData = static_cast<DWORD>(std::strlen(commandLineText));
        message.lpData = commandLineText;
        DWORD_PTR parsed = 0;
        const LRESULT answered =
            SendMessageTimeoutA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandOverTimeoutMs, &parsed);
        if (answered != 0) {
            return false;
        }
        if (IsWindow(running)) {
            return true;  // hung: abandoned
        }
    }
    return true;
}
