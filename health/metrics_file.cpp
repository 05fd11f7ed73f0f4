#include "health/metrics_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/settings.h"
#include "base/stream_counters.h"
#include "health/event_notes.h"
#include "health/metrics_writer.h"
#include "health/sample_times.h"
#include "health/stream_health.h"
#include "output/status_codes.h"
#include "serial/serial_thread.h"

namespace {

bool begun = false;
int ticksToNextFile = 0;
int64_t startUnixMs = 0;
// The frame count at the last tick, and when it last grew.
int64_t framesSeen = 0;
bool lastFrameKnown = false;
int64_t lastFrameUnixMs = 0;
// The file written now: a forwarded "/metrics" changes it.
char currentPath[kFileNameLimit + 1] = "";
// Made with the first file. One that is stuck at the end is left to the program's end.
std::unique_ptr<MetricsWriter> writer;
MetricsWriter* abandonedWriter = nullptr;
// Filled here, copied into the writer's queue: nothing is allocated per file.
MetricsDocument document;

int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Frames decoded since the last tick were decoded by now (within a tick).
void WatchFrames() {
    const int64_t frames = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    if (frames != framesSeen) {
        framesSeen = frames;
        lastFrameKnown = true;
        lastFrameUnixMs = UnixMs();
    }
}

// The document for the current file; false when there is no file to write.
bool ComposeDocument() {
    if (currentPath[0] == '\0') {
        return false;
    }
    MetricsValues values;
    values.health = CurrentHealthSnapshot();
    values.status = lastStatus;
    std::snprintf(values.portName, sizeof values.portName, "%s", launchedPortName);
    values.startUnixMs = startUnixMs;
    values.lastFrameKnown = lastFrameKnown;
    values.lastFrameUnixMs = lastFrameUnixMs;
    const LatestSample latest = LatestSampleTime();
    values.latestSampleKnown = latest.number >= 0 && latest.time.known;
    values.latestSampleUnixNs = latest.time.utcNs;
    values.sampleTimeUncertaintyNs = latest.time.uncertaintyNs;
    values.clockSync = ReadClockSync();
    std::memcpy(document.path, currentPath, sizeof document.path);
    document.length = FormatMetricsText(values, document.text, sizeof document.text);
    return document.length > 0;
}

// A failure the writer met: into the event log at once, and kept for the status line.
bool statusNotePending = false;
char statusNote[kEventNoteSize] = "";

void PassOnFailureNote() {
    if (writer != nullptr && writer->TakeFailureNote(statusNote, sizeof statusNote)) {
        AddEventNote(statusNote);
        statusNotePending = true;
    }
}

}  // namespace

void BeginMetrics() {
    begun = true;
    startUnixMs = UnixMs();
    framesSeen = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    lastFrameKnown = false;
    lastFrameUnixMs = 0;
    statusNotePending = false;
    ticksToNextFile = 0;
    currentPath[0] = '\0';
}

void RunMetricsTick() {
    if (!begun) {
        return;
    }
    PassOnFailureNote();
    WatchFrames();
    if (std::strcmp(settings.metricsFileName, currentPath) != 0) {
        std::snprintf(currentPath, sizeof currentPath, "%s", settings.metricsFileName);
        ticksToNextFile = 0;
    }
    if (ticksToNextFile > 0) {
        --ticksToNextFile;
        return;
    }
    ticksToNextFile = kMetricsPeriodTicks - 1;
    if (!ComposeDocument()) {
        return;
    }
    // A run without metrics starts no thread.
    if (writer == nullptr) {
        writer = std::make_unique<MetricsWriter>();
    }
    // A document that found the writer still busy with the one before goes again at the next
    // tick, so a forwarded file does not wait a whole period.
    if (!writer->Offer(document)) {
        ticksToNextFile = 0;
    }
}

void EndMetrics() {
    if (!begun) {
        return;
    }
    begun = false;
    WatchFrames();
    const bool hasLast = ComposeDocument();
    if (hasLast && writer == nullptr) {
        writer = std::make_unique<MetricsWriter>();
    }
    if (writer == nullptr) {
        return;
    }
    if (writer->Finish(hasLast ? &document : nullptr, std::chrono::milliseconds(kMetricsEndPatienceMs))) {
        PassOnFailureNote();
        writer.reset();
    } else {
        // Its thread still waits in the file system and uses it until the program ends.
        abandonedWriter = writer.release();
    }
}

bool TakeMetricsFailureNote(char* text, size_t size) {
    if (!statusNotePending) {
        return false;
    }
    statusNotePending = false;
    std::snprintf(text, size, "%s", statusNote);
    return true;
}
