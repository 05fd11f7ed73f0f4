#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "app/argument_text.h"
#include "app/capture_end.h"
#include "app/command_line.h"
#include "app/info_text.h"
#include "app/instance_socket_posix.h"
#include "app/option_report.h"
#include "app/port_status.h"
#include "app/restart_handshake.h"
#include "app/service_notice_posix.h"
#include "app/shutdown_signals_posix.h"
#include "app/timer_cycle.h"
#include "app/usage_text.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/stream_counters.h"
#include "base/velmar_version.h"
#include "display/terminal_status.h"
#include "display/terminal_status_posix.h"
#include "health/event_log.h"
#include "health/metrics_file.h"
#include "health/stream_health.h"
#include "output/leftover_recovery.h"
#include "platform/quit_request_posix.h"
#include "platform/start_folder_posix.h"
#include "serial/serial_port_posix.h"
#include "serial/serial_thread.h"

namespace {

constexpr long kTickNanoseconds = 100L * 1000 * 1000;
// Second starts whose message has not arrived yet; more wait in the socket's backlog.
constexpr int kMostPendingConnections = 8;
// A second start gives up waiting for its answer after a few seconds; so does the receiver.
constexpr int kConnectionTicks = 30;

// The information box's text as it stands, with the stream's block when showHealth.
void BuildCurrentInfoText(bool showHealth, char (&text)[kInfoTextSize]) {
    char portState[kPortStateTextSize];
    DescribePortState(portState);
    InfoTextValues values = CurrentInfoTextValues(__DATE__, portState);
    values.showHealth = showHealth;
    BuildInfoText(values, text);
}

// A text with CR LF line ends on standard output, with plain ones.
void PrintWithPlainLineEnds(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c != '\r') {
            std::fputc(*c, stdout);
        }
    }
    std::fflush(stdout);
}

// The start-up text: the program's name and version, then the information box's text with
// plain line ends (without the stream's block: nothing has happened yet).
void PrintStartupText() {
    std::printf("velmar %s\n", VELMAR_VERSION);
    char text[kInfoTextSize];
    BuildCurrentInfoText(false, text);
    PrintWithPlainLineEnds(text);
}

// A log that cannot be written is said once on standard error; the capture goes on without it.
void NoteEventLogFailure() {
    char note[512];
    if (TakeEventLogFailureNote(note, sizeof note)) {
        char line[sizeof note + 16];
        std::snprintf(line, sizeof line, "velmar: %s\n", note);
        ShowStatusNote(line);
    }
}

// So is a metrics file that cannot be written; the event log has it already.
void NoteMetricsFailure() {
    char note[512];
    if (TakeMetricsFailureNote(note, sizeof note)) {
        char line[sizeof note + 16];
        std::snprintf(line, sizeof line, "velmar: %s\n", note);
        ShowStatusNote(line);
    }
}

// The measured rate and the losses, for the status display.
const char* StreamStatusLine() {
    static char line[kTerminalRowCapacity];
    FormatHealthStatusLine(CurrentHealthSnapshot(), line, sizeof line);
    return line;
}

// The last status, then what the stream went through, on standard error as the program ends.
void EndStatusWithStreamSummary() {
    char block[kHealthBlockSize];
    FormatHealthBlock(CurrentHealthSnapshot(), "\n", block, sizeof block);
    EndStatusOutput(StreamStatusLine, block);
}

// The 100 ms cycle of the window's timer; expirations missed while busy make one tick, as
// timer messages do.
int OpenCycleTimer() {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) {
        return -1;
    }
    const itimerspec period{{0, kTickNanoseconds}, {0, kTickNanoseconds}};
    if (timerfd_settime(timer, 0, &period, nullptr) != 0) {
        close(timer);
        return -1;
    }
    return timer;
}

// Ticks between two looks at the working folder: one a second.
constexpr int kTicksPerFolderLook = 10;

void OnTick(int timer) {
    uint64_t expirations = 0;
    if (read(timer, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations)) {
        return;
    }
    static int ticksToFolderLook = 0;
    if (--ticksToFolderLook <= 0) {
        ticksToFolderLook = kTicksPerFolderLook;
        KeepStartFolder();
    }
    ReportPortState();
    RunOutputTick();
    UpdateStatusOutput(StreamStatusLine);
    RunMetricsTick();
    RunEventLogTick();
    NoteEventLogFailure();
    NoticeServiceTick();
    NoteMetricsFailure();
}

struct PendingConnection {
    int descriptor;
    int ticksLeft;
};

// The second starts that have connected and whose command lines are still to come, read
// one message each without ever blocking the cycle.
class RemoteCommands {
public:
    explicit RemoteCommands(const InstanceSocket& instance) : instance(instance) {
        identity.processId = static_cast<uint32_t>(getpid());
        std::snprintf(identity.port, sizeof identity.port, "%s", instance.port);
        if (getcwd(identity.folder, sizeof identity.folder) == nullptr) {
            std::snprintf(identity.folder, sizeof identity.folder, "(unknown)");
        }
    }
    ~RemoteCommands() {
        for (int i = 0; i < count; ++i) {
            close(pending[i].descriptor);
        }
    }
    RemoteCommands(const RemoteCommands&) = delete;
    RemoteCommands& operator=(const RemoteCommands&) = delete;

    int Count() const { return count; }
    bool Full() const { return count == kMostPendingConnections; }
    int Descriptor(int i) const { return pending[i].descriptor; }

    void AcceptWaiting() {
        while (count < kMostPendingConnections) {
            const int connection = AcceptSameUser(instance);
            if (connection < 0) {
                return;
            }
            pending[count++] = PendingConnection{connection, kConnectionTicks};
        }
    }

    // Parses the command line of a connection that has become readable, as a forwarded
    // window message is parsed, and answers it. One that came after its sender's deadline is
    // not applied: that sender has told its user that nothing was forwarded.
    void Receive(int i) {
        char text[kCommandLineLimit + 1];
        InstanceRequest request;
        const RemoteCommandVerdict verdict = ReceiveRemoteCommand(pending[i].descriptor, text, request);
        if (request == InstanceRequest::Status) {
            char info[kInfoTextSize];
            BuildCurrentInfoText(true, info);
            AnswerStatusQuery(pending[i].descriptor, info);
            Drop(i);
            return;
        }
        identity.parsed = verdict == RemoteCommandVerdict::Accepted;
        if (identity.parsed) {
            LogForwardedCommandLine(text);
            OptionProblems problems;
            ParseCommandLineAsPredecessor(text, &problems);
            LogOptionProblems(problems, "forwarded command line: ");
        }
        AnswerRemoteCommand(pending[i].descriptor, identity);
        Drop(i);
    }

    // Called once per tick: a sender that never sends is given up.
    void Age() {
        for (int i = count - 1; i >= 0; --i) {
            if (--pending[i].ticksLeft <= 0) {
                Drop(i);
            }
        }
    }

private:
    void Drop(int i) {
        close(pending[i].descriptor);
        pending[i] = pending[--count];
    }

    const InstanceSocket& instance;
    InstanceAnswer identity;  // who this instance is, for every answer
    PendingConnection pending[kMostPendingConnections]{};
    int count = 0;
};

// Runs until a quit request ("/quit", "/fs") or a shutdown signal; returns the exit code.
int RunMainLoop(int signals, int timer, const InstanceSocket& instance) {
    RemoteCommands remote(instance);
    enum { kSignals, kTimer, kListener, kFirstConnection };
    for (;;) {
        int exitCode = 0;
        if (TakeQuitRequest(exitCode)) {
            return exitCode;
        }
        pollfd watched[kFirstConnection + kMostPendingConnections]{};
        watched[kSignals] = pollfd{signals, POLLIN, 0};
        watched[kTimer] = pollfd{timer, POLLIN, 0};
        // While every place for a connection is taken, new ones wait in the backlog.
        watched[kListener] = pollfd{remote.Full() ? -1 : instance.listener, POLLIN, 0};
        const int connections = remote.Count();
        for (int i = 0; i < connections; ++i) {
            watched[kFirstConnection + i] = pollfd{remote.Descriptor(i), POLLIN, 0};
        }
        if (poll(watched, static_cast<nfds_t>(kFirstConnection + connections), -1) < 0) {
            continue;  // interrupted
        }
        if (watched[kSignals].revents != 0 && TakeShutdownSignal(signals) != 0) {
            return 0;
        }
        if (watched[kTimer].revents != 0) {
            OnTick(timer);
            remote.Age();
        }
        // Newest first, so that the list may shrink beneath the index.
        for (int i = connections - 1; i >= 0; --i) {
            if (i < remote.Count() && remote.Descriptor(i) == watched[kFirstConnection + i].fd &&
                watched[kFirstConnection + i].revents != 0) {
                remote.Receive(i);
            }
        }
        if (watched[kListener].revents != 0) {
            remote.AcceptWaiting();
        }
    }
}

// What a second start did, on standard output: the instance it reached, the folder in which
// that one writes (a relative "/of" names a file there), and the options given that a running
// instance no longer reads.
// `leftOut`: the tokens a running velmar could not be given (it takes 255 characters).
int ReportHandOver(const InstanceAnswer& answer, const CommandLineOutline& outline, const char* leftOut) {
    if (!answer.parsed) {
        std::fprintf(stderr, "velmar: velmar (pid %lu) on %s took the command line too late; nothing was applied\n",
                     static_cast<unsigned long>(answer.processId), answer.port);
        return 1;
    }
    std::printf("velmar: handed over to velmar (pid %lu) on %s, writing in %s\n",
                static_cast<unsigned long>(answer.processId), answer.port, answer.folder);
    if (outline.namesPort || outline.namesDecimation || outline.namesCenterFrequency) {
        std::printf("velmar: ignored there, read only at start-up:%s%s%s\n", outline.namesPort ? " /port" : "",
                    outline.namesDecimation ? " /dec" : "", outline.namesCenterFrequency ? " /fc" : "");
    }
    if (*leftOut != '\0') {
        std::fprintf(stderr, "velmar: a running velmar takes %d characters of a command line; not handed over: %s\n",
                     kCommandLineLimit, leftOut);
        return 1;
    }
    return 0;
}

int ReportNoAnswer(const InstanceAnswer& answer, const char* port) {
    if (answer.processId != 0) {
        std::fprintf(stderr, "velmar: velmar (pid %lu) on %s does not answer: stopped or busy; nothing was forwarded\n",
                     static_cast<unsigned long>(answer.processId), port);
    } else {
        std::fprintf(stderr, "velmar: the velmar on %s does not answer: stopped or busy; nothing was forwarded\n", port);
    }
    return 1;
}

// Each problem of the start's own command line, in words, on standard error (through the
// status output, which never waits for the terminal).
void PrintOptionProblems(const OptionProblems& problems) {
    char words[kOptionProblemTextSize];
    char line[kOptionProblemTextSize + 16];
    for (int i = 0; i < problems.count; ++i) {
        FormatOptionProblem(problems.items[i], words, sizeof words);
        std::snprintf(line, sizeof line, "velmar: %s\n", words);
        ShowStatusNote(line);
    }
    if (problems.more > 0) {
        std::snprintf(line, sizeof line, "velmar: %d more problem(s) in the command line\n", problems.more);
        ShowStatusNote(line);
    }
}

int Fail(const char* what, const char* reason) {
    std::fprintf(stderr, "velmar: %s%s%s\n", what, reason[0] != '\0' ? ": " : "", reason);
    return 1;
}

// "velmar --status": the running instance of the port's information text and stream block.
// Opens no port and makes no file.
int PrintRunningStatus(const CommandLineOutline& outline) {
    InstanceSocket instance;
    char error[512] = "";
    if (!FindInstancePlace(kSystemInstancePlaces, outline.namesPort ? outline.portName : settings.portName,
                           instance, error, sizeof error)) {
        return Fail("no place for the instance socket", error);
    }
    char text[kInfoTextSize];
    uint32_t processId = 0;
    switch (AskInstanceStatus(instance, text, processId)) {
        case StatusAnswer::Answered:
            std::printf("velmar (pid %lu) on %s\n", static_cast<unsigned long>(processId), instance.port);
            PrintWithPlainLineEnds(text);
            return 0;
        case StatusAnswer::NothingRunning:
            std::fprintf(stderr, "velmar: no velmar runs on %s\n", instance.port);
            return 1;
        case StatusAnswer::NotAnswering:
            break;
    }
    std::fprintf(stderr, "velmar: velmar (pid %lu) on %s does not answer: stopped or busy\n",
                 static_cast<unsigned long>(processId), instance.port);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    switch (ClassifyArguments(argc, argv)) {
        case StartRequest::Help:
            std::fputs(kUsageText, stdout);
            return 0;
        case StartRequest::Version:
            std::printf("velmar %s (compiled %s)\n", VELMAR_VERSION, __DATE__);
            return 0;
        case StartRequest::Status:
            return PrintRunningStatus(OutlineCommandLine(JoinArguments(argc, argv).c_str()));
        case StartRequest::Run:
            break;
    }
    // Read whole, however long; shown, logged and forwarded as far as 255 characters reach.
    const std::string startLine = JoinArguments(argc, argv);
    StoreCommandLine(startLine.c_str(), commandLineText);
    WaitForPredecessor();

    // One instance per port: the port this command line names, or the default one.
    const CommandLineOutline outline = OutlineCommandLine(startLine.c_str());
    InstanceSocket instance;
    char error[512] = "";
    if (!FindInstancePlace(kSystemInstancePlaces, outline.namesPort ? outline.portName : settings.portName,
                           instance, error, sizeof error)) {
        return Fail("no place for the instance socket", error);
    }
    // A command line that reaches "/quit" only talks to a running instance: without one it
    // opens no port and makes no file.
    InstanceAnswer answer;
    switch (ForwardOrListen(instance, commandLineText, outline.quits, answer, error, sizeof error)) {
        case InstanceStart::Forwarded:
            return ReportHandOver(answer, outline, CommandLineLeftOut(startLine.c_str()));
        case InstanceStart::NothingRunning:
            std::fprintf(stderr, "velmar: no velmar runs on %s; nothing was forwarded\n", instance.port);
            return 1;
        case InstanceStart::NotAnswering:
            return ReportNoAnswer(answer, instance.port);
        case InstanceStart::Failed:
            return Fail("cannot become the running instance", error);
        case InstanceStart::Running:
            break;
    }
    // Before any thread starts, so that none of them ever takes these signals.
    const int signals = OpenShutdownSignals();
    if (signals < 0) {
        ReleaseInstance(instance);
        return Fail("cannot take its shutdown signals (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT)", "");
    }

    // As the window's creation does: the options, the cycle, acquisition, and the temporary
    // file an earlier run left.
    RememberStartFolder();
    OptionProblems problems;
    ParseCommandLineAsPredecessor(startLine.c_str(), &problems, CommandLineOrigin::Start);
    tickCount = 0;
    ResetStreamCounters();
    ResetStreamHealth();
    const int timer = OpenCycleTimer();
    if (timer < 0) {
        ReleaseInstance(instance);
        return Fail("cannot start the 100 ms cycle", "");
    }
    // There is no Run button to press here: a port that is missing at start is opened as soon as
    // it appears, and its samples flow then.
    const bool portOpened = LaunchSerialThread() != 0;
    isRunning = 1;
    // Second starts are taken and the port is set up (or waited for): a service manager may
    // count the service as started. A temporary file left behind is recovered after this, under
    // the watchdog, as the transfer that it is.
    NoticeServiceReady();
    // Once the samples' shape is set; the event log's start tells what became of it.
    RecoverLeftoverTemporaryFile();
    PrintStartupText();
    std::printf("Second starts for %s come through %s\n", instance.port, instance.socketPath);
    std::fflush(stdout);
    BeginStatusOutput();
    // Said once in full, each problem and the port's failure with the device and what to do,
    // before the status line, which shows one status only, takes over.
    PrintOptionProblems(problems);
    if (!portOpened) {
        char failure[512];
        DescribePortFailure(failure, sizeof failure);
        char line[sizeof failure + 16];
        std::snprintf(line, sizeof line, "velmar: %s\n", failure);
        ShowStatusNote(line);
    }
    LogOptionProblems(problems, "");
    BeginEventLog(startLine.c_str());
    BeginMetrics();

    const int exitCode = RunMainLoop(signals, timer, instance);
    NoticeServiceStopping();
    // Starts that come while the capture ends wait for it to end, rather than for an answer.
    StopListening(instance);

    FinishCapture();
    EndMetrics();
    EndEventLog();
    EndStatusWithStreamSummary();
    ReleaseInstance(instance);
    return exitCode;
}
