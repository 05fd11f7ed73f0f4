// frame_simulator: the microcontroller's side of the serial line, on a pty in real time or
// into a file as fast as possible. See kSimulatorUsage.
#include "tools/frame_signal.h"
#include "tools/frame_simulator_options.h"
#include "tools/frame_stream.h"
#include "tools/option_values.h"
#include "tools/overrun_line.h"
#include "tools/pty_endpoint.h"
#include "tools/same_file.h"
#include "tools/tool_help.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTool = "frame_simulator";

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
    stopRequested.store(true);
}

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Every file the simulator writes (the output, the copy, the link it puts in place) must be a
// file of its own: two of them under one name would overwrite each other. Checked before any
// is opened.
bool RefuseSharedFiles(const SimulatorOptions& options, std::string& problem) {
    const bool toFile = !options.outputPath.empty();
    const std::string& other = toFile ? options.outputPath : options.linkPath;
    const char* otherOption = toFile ? "--output" : "--link";
    if (options.copyPath.empty() || other.empty() || other == "-") return true;
    if (!NameTheSameFile(options.copyPath, other)) return true;
    problem =
        RefusedValue("--copy", options.copyPath, std::string("a file other than that of ") + otherOption);
    return false;
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdout) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Encodes frames [first, first + count) onto the end of `bytes`.
class FrameSource {
public:
    explicit FrameSource(const SimulatorOptions& options)
        : signal(options.channels, options.frameRate, options.signedCoding, options.seed),
          faults(options.faults) {}

    void Append(int64_t count, std::vector<uint8_t>& bytes) {
        for (int64_t i = 0; i < count; ++i) {
            int32_t values[2];
            uint8_t frame[kMaxFrameBytes];
            signal.NextFrame(values);
            const int length = EncodeFrame(values, nextFrame++, faults, frame);
            bytes.insert(bytes.end(), frame, frame + length);
        }
    }

private:
    FrameSignal signal;
    LineFaults faults;
    int64_t nextFrame = 0;
};

struct Totals {
    int64_t frames = 0;
    int64_t bytes = 0;
};

const Clock::time_point programStart = Clock::now();

// The frames line, then what the line faults put into those frames, so that a test can hold a
// receiver's counts against them.
void PrintSummary(const Totals& totals, const LineFaults& faults) {
    std::fprintf(stderr, "frames %lld bytes %lld seconds %.3f\n", static_cast<long long>(totals.frames),
                 static_cast<long long>(totals.bytes),
                 std::chrono::duration<double>(Clock::now() - programStart).count());
    const InjectedFaults injected = FaultsInjected(totals.frames, faults);
    std::fprintf(stderr, "injected stray %lld lost %lld\n", static_cast<long long>(injected.strayBytes),
                 static_cast<long long>(injected.lostBytes));
    std::fflush(stderr);
}

bool Record(std::FILE* copy, const std::vector<uint8_t>& bytes, Totals& totals) {
    totals.bytes += static_cast<int64_t>(bytes.size());
    return copy == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), copy) == bytes.size();
}

int WriteToFile(const SimulatorOptions& options, std::FILE* copy, Totals& totals) {
    FilePtr out(options.outputPath == "-" ? stdout : std::fopen(options.outputPath.c_str(), "wb"));
    if (!out) return ReportFailure(kTool, options.outputPath + ": " + std::strerror(errno));
    FrameSource source(options);
    std::vector<uint8_t> bytes;
    constexpr int64_t kBlockFrames = 4096;
    while (totals.frames < options.frameCount && !stopRequested.load()) {
        const int64_t count = std::min(kBlockFrames, options.frameCount - totals.frames);
        bytes.clear();
        source.Append(count, bytes);
        if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() ||
            !Record(copy, bytes, totals)) {
            return ReportFailure(kTool, std::string("cannot write: ") + std::strerror(errno));
        }
        totals.frames += count;
    }
    PrintSummary(totals, options.faults);
    if (std::fflush(out.get()) != 0)
        return ReportFailure(kTool, options.outputPath + ": " + std::strerror(errno));
    return kExitDone;
}

// Holds the line open for --hold seconds, sending the fill byte at the frame byte rate when
// one is given (and copying it like every other byte sent).
int Hold(const SimulatorOptions& options, PtyEndpoint& pty, std::FILE* copy) {
    const double byteRate = options.frameRate * options.speed * 4.0;
    const Clock::time_point start = Clock::now();
    const auto holdTime = std::chrono::duration<double>(options.holdSeconds);
    std::vector<uint8_t> fill;
    int64_t filled = 0;
    int status = kExitDone;
    while (Clock::now() - start < holdTime && !stopRequested.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (options.fillByte < 0) continue;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        fill.assign(static_cast<size_t>(static_cast<int64_t>(elapsed * byteRate) - filled),
                    static_cast<uint8_t>(options.fillByte));
        if (!pty.WriteAll(fill.data(), fill.size(), options.stallSeconds, stopRequested)) break;
        if (copy != nullptr &&
            (std::fwrite(fill.data(), 1, fill.size(), copy) != fill.size() || std::fflush(copy) != 0)) {
            status = ReportFailure(kTool, options.copyPath + ": " + std::strerror(errno));
            break;
        }
        filled += static_cast<int64_t>(fill.size());
    }
    if (options.fillByte >= 0) std::fprintf(stderr, "fill %lld\n", static_cast<long long>(filled));
    return status;
}

// The schedule as a receiver's clock sees it: frame k is due at frame0 + k / rate in UTC.
bool WriteScheduleReport(const std::string& path, int64_t frame0UtcNs, double rate) {
    FilePtr report(std::fopen(path.c_str(), "w"));
    if (!report) return false;
    std::fprintf(report.get(), "frame0_utc_ns %lld\nframe_rate %.9f\n", static_cast<long long>(frame0UtcNs),
                 rate);
    return std::fflush(report.get()) == 0;
}

// Frame k goes out at start + k / rate (absolute deadlines: no drift however long it runs),
// in batches of the write interval, each write held 0 to --latency ms and then taking every
// frame due by then. Ends early, with status 0, when a stop is requested.
int StreamFrames(const SimulatorOptions& options, PtyEndpoint& pty, std::FILE* copy, std::FILE* drops,
                 Totals& totals) {
    const double rate = options.frameRate * options.speed;
    const int64_t batch = std::max<int64_t>(1, static_cast<int64_t>(rate * options.writeIntervalMs / 1000.0));
    const int64_t limit = options.frameCount < 0 ? INT64_MAX : options.frameCount;
    FrameSource source(options);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(batch) * kMaxFrameBytes);
    const Clock::time_point start = Clock::now();
    const int64_t frame0UtcNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    if (!options.reportPath.empty() && !WriteScheduleReport(options.reportPath, frame0UtcNs, rate)) {
        return ReportFailure(kTool, options.reportPath + ": " + std::strerror(errno));
    }
    std::mt19937_64 random(options.seed);
    std::uniform_real_distribution<double> held(0.0, options.latencyMs);
    OverrunLine overrunLine(pty, copy, drops);
    const auto frameTime = [&](int64_t frame) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame / rate));
    };

    while (totals.frames < limit && !stopRequested.load()) {
        if (options.latencyMs > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(held(random)));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const int64_t due = std::min(limit, static_cast<int64_t>(elapsed * rate) + 1);
        while (totals.frames < due) {
            const int64_t count = std::min(batch, due - totals.frames);
            bytes.clear();
            source.Append(count, bytes);
            if (drops != nullptr) {
                if (!overrunLine.Send(bytes, totals.frames, totals.bytes) || (copy != nullptr && std::fflush(copy) != 0)) {
                    return ReportFailure(kTool, "the line or the copy failed: " + std::string(std::strerror(errno)));
                }
                totals.frames += count;
                continue;
            }
            if (!pty.WriteAll(bytes.data(), bytes.size(), options.stallSeconds, stopRequested)) {
                if (stopRequested.load()) return kExitDone;
                char text[80];
                std::snprintf(text, sizeof text, "the line took nothing for %.1f s", options.stallSeconds);
                return ReportFailure(kTool, text);
            }
            // Flushed at once, so that a test reading the copy meanwhile sees all the line has had.
            if (!Record(copy, bytes, totals) || (copy != nullptr && std::fflush(copy) != 0)) {
                return ReportFailure(kTool, options.copyPath + ": " + std::strerror(errno));
            }
            totals.frames += count;
        }
        if (totals.frames < limit) std::this_thread::sleep_until(frameTime(totals.frames + batch - 1));
    }
    if (!overrunLine.Finish()) return ReportFailure(kTool, options.dropsPath + ": " + std::strerror(errno));
    return kExitDone;
}

int StreamOnPty(const SimulatorOptions& options, std::FILE* copy, Totals& totals) {
    FilePtr drops;
    if (!options.dropsPath.empty()) {
        drops.reset(std::fopen(options.dropsPath.c_str(), "w"));
        if (!drops) return ReportFailure(kTool, options.dropsPath + ": " + std::strerror(errno));
    }
    PtyEndpoint pty;
    std::string error;
    if (!pty.Open(options.linkPath, error)) return ReportFailure(kTool, error);
    if (options.printPath || options.linkPath.empty()) {
        std::printf("%s\n", pty.SlavePath().c_str());
        std::fflush(stdout);
    }
    if (options.waitForLineSpeed && !pty.WaitForLineSpeed(options.waitSeconds, stopRequested)) {
        if (stopRequested.load()) return kExitDone;
        return ReportFailure(kTool, "the line speed never turned to 115200");
    }
    const int status = StreamFrames(options, pty, copy, drops.get(), totals);
    // What was sent is complete now: a test may read the copy and the summary while the line
    // is held open.
    if (copy != nullptr && std::fflush(copy) != 0) {
        return ReportFailure(kTool, options.copyPath + ": " + std::strerror(errno));
    }
    PrintSummary(totals, options.faults);
    return status != 0 ? status : Hold(options, pty, copy);
}

}  // namespace

int main(int argc, char** argv) {
    SimulatorOptions options;
    std::string problem;
    if (!ParseSimulatorOptions(argc, argv, options, problem)) return ReportUsageError(kTool, problem);
    if (options.help) {
        PrintToolHelp(kTool, kSimulatorUsage);
        return kExitDone;
    }
    if (options.version) {
        PrintToolVersion(kTool);
        return kExitDone;
    }
    if (!RefuseSharedFiles(options, problem)) return ReportUsageError(kTool, problem);
    InstallStopHandlers();

    FilePtr copy;
    if (!options.copyPath.empty()) {
        copy.reset(std::fopen(options.copyPath.c_str(), "wb"));
        if (!copy) return ReportFailure(kTool, options.copyPath + ": " + std::strerror(errno));
    }
    Totals totals;
    const int status = options.outputPath.empty() ? StreamOnPty(options, copy.get(), totals)
                                                  : WriteToFile(options, copy.get(), totals);
    if (copy && std::fflush(copy.get()) != 0) {
        return ReportFailure(kTool, options.copyPath + ": " + std::strerror(errno));
    }
    return status;
}
