#include "app/remote_command_win32.h"

#include <windows.h>

#include <cstring>

#include "app/option_report.h"
#include "app/program_win32.h"
#include "app/remote_command.h"
#include "app/restart_handshake.h"
#include "base/settings.h"
#include "base/run_state.h"
#include "health/event_log.h"

int32_t OnCopyData(HWND, uintptr_t, const COPYDATASTRUCT* message) {
    char text[kCommandLineLimit + 1];
    if (message == nullptr || AcceptRemoteCommand(message->dwData, message->cbData, message->lpData,
                                                  GetTickCount64(), text) != RemoteCommandVerdict::Accepted) {
        return 0;
    }
    LogForwardedCommandLine(text);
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
// and left alone.
constexpr UINT kHandOverTimeoutMs = 5000;
// A sent message stays queued when the send times out, and a hung instance that recovers
// handles it then: its deadline, a second before the send's time-out, keeps it from being
// applied after this start has given up on it.
constexpr ULONGLONG kHandOverDeadlineMs = kHandOverTimeoutMs - 1000;
}  // namespace

HandOver ForwardToRunningInstance() {
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        HWND running = FindWindowA(kWindowClassName, nullptr);
        if (running == nullptr) {
            return HandOver::NoneRunning;
        }
        // Both requests are left with the running instance's thread, not waited for: a hung
        // instance would otherwise hold this start before the time-out below could apply.
        // That thread brings its window forward itself, so it is given this start's right to.
        DWORD runningProcess = 0;
        GetWindowThreadProcessId(running, &runningProcess);
        AllowSetForegroundWindow(runningProcess);
        ShowWindowAsync(running, settings.showMode);
        SetWindowPos(running, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
        char data[kLargestTimedCommand];
        COPYDATASTRUCT message{};
        message.dwData = REMOTE_COMMAND_DEADLINE_TAG;
        message.cbData = static_cast<DWORD>(
            ComposeTimedRemoteCommand(GetTickCount64() + kHandOverDeadlineMs, commandLineText, data));
        message.lpData = data;
        DWORD_PTR parsed = 0;
        const LRESULT answered =
            SendMessageTimeoutA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandOverTimeoutMs, &parsed);
        if (answered != 0) {
            // Refused only when it came too late: then nothing was applied.
            return parsed != 0 ? HandOver::Delivered : HandOver::NotAnswering;
        }
        if (IsWindow(running)) {
            return HandOver::NotAnswering;
        }
    }
    return HandOver::NoneRunning;
}
