#include "display/terminal_status_posix.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "base/bounded_queue.h"
#include "display/status_panel_gather.h"
#include "display/terminal_status.h"
#include "output/status_codes.h"

namespace {

constexpr int32_t kDefaultColumns = 80;
// The status texts that name a file and a system reason are the longest.
constexpr size_t kStatusTextCapacity = 1024;
// The panel's rows and the stream's line below them.
constexpr int kDrawnRows = kTerminalStatusRows + 1;
// Room for a drawn panel, a status line with its time, or the closing summary.
constexpr size_t kOutputTextCapacity = 1536;
// Output that standard error has not taken yet. Redraws that find no room are dropped: the
// next one draws the whole panel anew.
constexpr int kWaitingOutputs = 8;

enum class OutputKind { Panel, StatusLine, Note, Closing };

struct StatusOutput {
    OutputKind kind;
    char text[kOutputTextCapacity];
};

// Why a thread rather than a check before each write: a terminal that takes a few bytes
// still counts as writable, so a whole panel written after poll() could wait all the same;
// a regular file on a hung network share and the journal's socket are never "not ready"; and
// O_NONBLOCK would change the open terminal that the shell and every program in the session
// share with this one. The writer thread makes whole, blocking writes: a panel is never cut
// in the middle of an escape sequence, and only the writer ever waits.
class StatusWriter {
public:
    StatusWriter() {
        try {
            thread = std::thread([this] { Run(); });
            started = true;
        } catch (const std::system_error&) {
            queue.Close();  // nothing is shown: the capture goes on
        }
    }
    ~StatusWriter() {
        if (thread.joinable()) {
            queue.Close();
            thread.join();
        }
    }
    StatusWriter(const StatusWriter&) = delete;
    StatusWriter& operator=(const StatusWriter&) = delete;

    // Never waits: false when the output found no room (it is counted and told with the next
    // status line that gets through).
    bool Add(OutputKind kind, const char* text) {
        Compose(kind, text);
        return queue.TryPush(composed);
    }

    // For the end of a run: waits until `deadline` at most for room.
    bool AddBy(OutputKind kind, const char* text, std::chrono::steady_clock::time_point deadline) {
        Compose(kind, text);
        return queue.PushWithin(composed, TimeLeft(deadline));
    }

    // The closing text, then the writer is given until `deadline` to write what waits. True when
    // it did; false when it is still stuck, and its thread (and this object) are then left to the
    // end of the program.
    bool Finish(const char* closingText, std::chrono::steady_clock::time_point deadline) {
        AddBy(OutputKind::Closing, closingText, deadline);
        queue.Close();
        if (!started) {
            return true;
        }
        if (queue.WaitDrained(TimeLeft(deadline))) {
            thread.join();
            return true;
        }
        thread.detach();
        return false;
    }

private:
    static std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    void Compose(OutputKind kind, const char* text) {
        composed.kind = kind;
        std::snprintf(composed.text, sizeof composed.text, "%s", text);
    }

    void Run() {
        StatusOutput output;
        int64_t droppedBefore = 0;
        while (queue.Pop(output, droppedBefore)) {
            Write(output, droppedBefore);
        }
    }

    // The rest of a partial write is written too, so nothing is left half drawn; a failure
    // (a terminal that hung up) drops the output.
    static void WriteAll(const char* text, size_t length) {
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

    // Back to the first row of the panel drawn last, and clear from there down.
    void ClearPanel() {
        if (panelDrawn) {
            char back[32];
            const int length = std::snprintf(back, sizeof back, "\r\033[%dA\033[J", kDrawnRows - 1);
            WriteAll(back, static_cast<size_t>(length));
            panelDrawn = false;
        }
    }

    void Write(const StatusOutput& output, int64_t droppedBefore) {
        switch (output.kind) {
            case OutputKind::Panel: {
                // The panel drawn last is replaced in one write, so that it never flickers.
                char frame[32 + kOutputTextCapacity];
                int length = 0;
                if (panelDrawn) {
                    length = std::snprintf(frame, sizeof frame, "\r\033[%dA\033[J", kDrawnRows - 1);
                }
                length += std::snprintf(frame + length, sizeof frame - static_cast<size_t>(length), "%s",
                                        output.text);
                WriteAll(frame, std::min(static_cast<size_t>(length), sizeof frame - 1));
                panelDrawn = true;
                break;
            }
            case OutputKind::StatusLine: {
                // The count of the lines lost before this one goes in front of its line end.
                char line[128 + kOutputTextCapacity];
                const size_t textLength = std::strlen(output.text);
                int length =
                    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(textLength - 1), output.text);
                if (droppedBefore > 0) {
                    length += std::snprintf(
                        line + length, sizeof line - static_cast<size_t>(length),
                        " (%" PRId64 " status line(s) before this one could not be written)", droppedBefore);
                }
                length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "\n");
                WriteAll(line, std::min(static_cast<size_t>(length), sizeof line - 1));
                break;
            }
            case OutputKind::Note:
                ClearPanel();
                WriteAll(output.text, std::strlen(output.text));
                break;
            case OutputKind::Closing:
                // Below the last panel, which stays.
                WriteAll(output.text, std::strlen(output.text));
                panelDrawn = false;
                break;
        }
    }

    BoundedQueue<StatusOutput, kWaitingOutputs> queue;
    // The cycle's scratch for the next output.
    StatusOutput composed{};
    // The writer thread's own: whether the cursor stands below a panel it drew.
    bool panelDrawn = false;
    bool started = false;
    std::thread thread;
};

bool onTerminal = false;
std::unique_ptr<StatusWriter> writer;
StatusWriter* abandonedWriter = nullptr;
bool panelComposed = false;
TerminalStatus drawnStatus;
char drawnStream[kTerminalRowCapacity];
char loggedStatus[kStatusTextCapacity];
bool statusLogged = false;
// A status line found no room, and none has got through since to tell it.
bool statusLineDropped = false;

int32_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kDefaultColumns;
}

// The panel's rows and the stream's line, for the writer to draw in place of the last one. A
// panel that has not changed is not drawn again.
void ComposePanel(const char* streamLine) {
    const int32_t columns = TerminalColumns();
    TerminalStatus status{};
    FormatTerminalStatus(GatherStatusPanelInputs(PanelRect{}, 0), columns, status);
    char stream[kTerminalRowCapacity] = {};
    std::snprintf(stream, sizeof stream, "%.*s", static_cast<int>(std::max(columns - 1, 0)), streamLine);
    if (panelComposed && std::memcmp(&status, &drawnStatus, sizeof status) == 0 &&
        std::strcmp(stream, drawnStream) == 0) {
        return;
    }
    drawnStatus = status;
    std::memcpy(drawnStream, stream, sizeof stream);
    char frame[kOutputTextCapacity];
    size_t length = 0;
    for (int row = 0; row < kTerminalStatusRows; ++row) {
        length += static_cast<size_t>(
            std::snprintf(frame + length, sizeof frame - length, "%s\n", status.rows[row]));
    }
    std::snprintf(frame + length, sizeof frame - length, "%s", stream);
    // A panel that found no room is offered again at the next tick, changed or not.
    panelComposed = writer->Add(OutputKind::Panel, frame);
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

// Waits for room until `deadline` (the end of a run), or not at all.
void LogStatusChange(std::chrono::steady_clock::time_point deadline = {}) {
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
    const bool written = deadline == std::chrono::steady_clock::time_point{}
                             ? writer->Add(OutputKind::StatusLine, line)
                             : writer->AddBy(OutputKind::StatusLine, line, deadline);
    statusLineDropped = !written;
}

// A terminal that cannot move its cursor gets the plain lines.
bool CanRedraw() {
    const char* terminal = std::getenv("TERM");
    return isatty(STDERR_FILENO) == 1 && (terminal == nullptr || std::strcmp(terminal, "dumb") != 0);
}

}  // namespace

void BeginStatusOutput() {
    onTerminal = CanRedraw();
    panelComposed = false;
    statusLogged = false;
    statusLineDropped = false;
    writer = std::make_unique<StatusWriter>();
}

void UpdateStatusOutput(StreamLineSource streamLine) {
    if (writer == nullptr) {
        return;
    }
    if (onTerminal) {
        ComposePanel(streamLine());
    } else {
        LogStatusChange();
    }
}

void ShowStatusNote(const char* text) {
    if (writer != nullptr) {
        writer->Add(OutputKind::Note, text);
    }
}

void EndStatusOutput(StreamLineSource streamLine, const char* closingText) {
    if (writer == nullptr) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStatusEndPatienceMs);
    if (onTerminal) {
        ComposePanel(streamLine());
    } else {
        // The status as it stands is told again when the lines before it were lost, with their count.
        if (statusLineDropped) {
            statusLogged = false;
        }
        LogStatusChange(deadline);
    }
    char closing[kOutputTextCapacity];
    std::snprintf(closing, sizeof closing, "%s%s", onTerminal ? "\n" : "", closingText);
    if (writer->Finish(closing, deadline)) {
        writer.reset();
    } else {
        // Its thread still waits on standard error and uses it until the program ends.
        abandonedWriter = writer.release();
    }
}
