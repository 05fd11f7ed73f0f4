#include "display/terminal_status_posix.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/status_panel_gather.h"
#include "display/terminal_status.h"
#include "output/status_codes.h"

namespace {

constexpr int32_t kDefaultColumns = 80;
// The status texts that name a file and a system reason are the longest.
constexpr size_t kStatusTextCapacity = 1024;

bool onTerminal = false;
bool panelDrawn = false;
TerminalStatus drawnStatus;
char drawnStream[kTerminalRowCapacity];
char loggedStatus[kStatusTextCapacity];
bool statusLogged = false;

// Whatever standard error is, a failed or partial write must neither stop nor slow the
// capture: the rest is written, a failure dropped.
void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

int32_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kDefaultColumns;
}

// The panel's rows and the stream's line below them.
constexpr int kDrawnRows = kTerminalStatusRows + 1;

// Back to the first row of the panel drawn last, clear from there down, and draw it anew in
// one write, so that it never flickers half drawn. A panel that has not changed is left as
// it stands.
void DrawPanel(const char* streamLine) {
    const int32_t columns = TerminalColumns();
    TerminalStatus status{};
    FormatTerminalStatus(GatherStatusPanelInputs(PanelRect{}, 0), columns, status);
    char stream[kTerminalRowCapacity] = {};
    std::snprintf(stream, sizeof stream, "%.*s", static_cast<int>(std::max(columns - 1, 0)), streamLine);
    if (panelDrawn && std::memcmp(&status, &drawnStatus, sizeof status) == 0 &&
        std::strcmp(stream, drawnStream) == 0) {
        return;
    }
    drawnStatus = status;
    std::memcpy(drawnStream, stream, sizeof stream);
    char frame[16 + kDrawnRows * (kTerminalRowCapacity + 8)];
    size_t length = 0;
    if (panelDrawn) {
        length += static_cast<size_t>(std::snprintf(frame, sizeof frame, "\r\033[%dA\033[J", kDrawnRows - 1));
    }
    for (int row = 0; row < kTerminalStatusRows; ++row) {
        length += static_cast<size_t>(
            std::snprintf(frame + length, sizeof frame - length, "%s\n", status.rows[row]));
    }
    length += static_cast<size_t>(std::snprintf(frame + length, sizeof frame - length, "%s", stream));
    WriteAll(frame, length);
    panelDrawn = true;
}

// ISO 8601 local time with the offset from UTC: 2024-03-05T14:07:09+01:00.
void FormatLocalTime(char (&text)[32]) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Offsets from UTC lie within a day.
    const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60 % (24 * 60));
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char clock[24];
    std::strftime(clock, sizeof clock, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text, sizeof text, "%.19s%c%02d:%02d", clock, offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
}

void LogStatusChange() {
    const char* status = GetStatusText(lastStatus);
    if (statusLogged && std::strncmp(status, loggedStatus, sizeof loggedStatus - 1) == 0) {
        return;
    }
    std::snprintf(loggedStatus, sizeof loggedStatus, "%s", status);
    statusLogged = true;
    char stamp[32];
    FormatLocalTime(stamp);
    char line[sizeof stamp + kStatusTextCapacity + 2];
    std::snprintf(line, sizeof line, "%s %s\n", stamp, loggedStatus);
    WriteAll(line, std::strlen(line));
}

// A terminal that cannot move its cursor gets the plain lines.
bool CanRedraw() {
    const char* terminal = std::getenv("TERM");
    return isatty(STDERR_FILENO) == 1 && (terminal == nullptr || std::strcmp(terminal, "dumb") != 0);
}

}  // namespace

void BeginStatusOutput() {
    onTerminal = CanRedraw();
    panelDrawn = false;
    statusLogged = false;
}

void UpdateStatusOutput(StreamLineSource streamLine) {
    if (onTerminal) {
        DrawPanel(streamLine());
    } else {
        LogStatusChange();
    }
}

void EndStatusOutput(StreamLineSource streamLine) {
    UpdateStatusOutput(streamLine);
    if (onTerminal) {
        WriteAll("\n", 1);
    }
}
