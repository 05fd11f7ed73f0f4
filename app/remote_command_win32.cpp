#include "app/remote_command_win32.h"

#include <windows.h>

#include <cstring>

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
    ParseCommandLineAsPredecessor(text);
    return 1;
}

namespace {
// A hand-over can meet an instance that is just ending ("/fs" starts its successor before it
// has left): such a send gets no answer and the window is gone afterwards. Look again then.
constexpr int kHandOverAttempts = 3;
}  // namespace

bool ForwardToRunningInstance() {
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        HWND running = FindWindowA(kWindowClassName, nullptr);
        if (running == nullptr) {
            return true;
        }
        ShowWindow(running, settings.showMode);
        BringWindowToTop(running);
        COPYDATASTRUCT message{};
        message.dwData = REMOTE_COMMAND_TAG;
        message.cbData = static_cast<DWORD>(std::strlen(commandLineText));
        message.lpData = commandLineText;
        const LRESULT parsed = SendMessageA(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message));
        if (parsed != 0 || IsWindow(running)) {
            return false;
        }
    }
    return true;
}
