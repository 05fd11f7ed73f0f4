#include "health/event_detection.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

[[gnu::format(printf, 2, 3)]] void AddLine(EventLines& lines, const char* format, ...) {
    if (lines.count >= kMostEventLines) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lines.lines[lines.count], kEventLineSize, format, arguments);
    va_end(arguments);
    ++lines.count;
}

// "3.2 s": tenths, truncated, without the locale's decimal sign.
struct Seconds {
    char text[32];
    explicit Seconds(int64_t milliseconds) {
        const int64_t tenths = milliseconds > 0 ? milliseconds / 100 : 0;
        std::snprintf(text, sizeof text, "%" PRId64 ".%" PRId64 " s", tenths / 10, tenths % 10);
    }
};

void AddPortFailure(const StreamSnapshot& now, const char* what, EventLines& lines) {
    if (now.portReason[0] != '\0') {
        AddLine(lines, "port %s %s: %s", now.portName, what, now.portReason);
    } else {
        AddLine(lines, "port %s %s", now.portName, what);
    }
}

void AddStatus(const StreamSnapshot& now, EventLines& lines) {
    AddLine(lines, "status: %s", now.statusText);
}

void DetectPort(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                EventLines& lines) {
    if (now.portIsOpen == previous.portIsOpen) {
        return;
    }
    if (now.portIsOpen == 0) {
        memory.portLostAtMs = now.atMs;
        AddPortFailure(now, "failed", lines);
    } else if (memory.portWasOpen) {
        AddLine(lines, "port %s back after %s away", now.portName,
                Seconds(now.atMs - memory.portLostAtMs).text);
    } else {
        memory.portWasOpen = true;
        AddLine(lines, "port %s opened", now.portName);
    }
}

// Once a second at most: a burst of noise on the line would otherwise fill the log.
void TellSkippedBytes(const StreamSnapshot& now, EventMemory& memory, EventLines& lines) {
    if (now.counts.bytesSkipped <= memory.skippedTold) {
        return;
    }
    AddLine(lines,
            "skipped %" PRId64 " bytes outside frames, searching for the sync byte (%" PRId64 " in all)",
            now.counts.bytesSkipped - memory.skippedTold, now.counts.bytesSkipped);
    memory.skippedTold = now.counts.bytesSkipped;
    memory.skippedLineWritten = true;
    memory.skippedLineAtMs = now.atMs;
}

void DetectSkippedBytes(const StreamSnapshot& now, EventMemory& memory, EventLines& lines) {
    if (memory.skippedLineWritten && now.atMs - memory.skippedLineAtMs < kSkippedLineIntervalMs) {
        return;
    }
    TellSkippedBytes(now, memory, lines);
}

void DetectLoss(const StreamSnapshot& previous, const StreamSnapshot& now, EventLines& lines) {
    if (now.counts.samplesLost <= previous.counts.samplesLost) {
        return;
    }
    AddLine(lines,
            "lost %" PRId64 " samples, overwritten before the transfer read them (%" PRId64
            " in all); status: %s",
            now.counts.samplesLost - previous.counts.samplesLost, now.counts.samplesLost, now.statusText);
}

// The stall begins with "output file not consumed". It ends when a file is handed over again
// (the consumer took the last one) or when the status clears; a loss that follows the stall
// replaces its status, so the status alone cannot tell its end.
void DetectStall(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                 EventLines& lines) {
    if (memory.consumerStalled) {
        if (now.counts.filesHandedOver > previous.counts.filesHandedOver || now.status == 0) {
            memory.consumerStalled = false;
            AddLine(lines, "consumer resumed after %s", Seconds(now.atMs - memory.stallBeganAtMs).text);
        }
        return;
    }
    if (now.status == ERR_OUTPUT_NOT_CONSUMED && previous.status != ERR_OUTPUT_NOT_CONSUMED) {
        memory.consumerStalled = true;
        memory.stallBeganAtMs = now.atMs;
        AddLine(lines, "consumer stalled: %s", now.statusText);
    }
}

}  // namespace

void DescribeStart(const StreamSnapshot& now, const char* commandLine, EventMemory& memory,
                   EventLines& lines) {
    memory = EventMemory{};
    memory.skippedTold = now.counts.bytesSkipped;
    AddLine(lines, "start, transfer %s, command line \"%s\"", now.running != 0 ? "running" : "stopped",
            commandLine);
    if (now.portIsOpen != 0) {
        memory.portWasOpen = true;
        AddLine(lines, "port %s opened", now.portName);
    } else {
        AddPortFailure(now, "not open", lines);
    }
    AddStatus(now, lines);
}

void DetectEvents(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines) {
    if (now.running != previous.running) {
        AddLine(lines, "transfer %s", now.running != 0 ? "running" : "stopped");
    }
    DetectPort(previous, now, memory, lines);
    DetectSkippedBytes(now, memory, lines);
    DetectLoss(previous, now, lines);
    DetectStall(previous, now, memory, lines);
    if (std::strcmp(now.statusText, previous.statusText) != 0) {
        AddStatus(now, lines);
    }
}

void DescribeStop(const StreamSnapshot& previous, const StreamSnapshot& now, EventMemory& memory,
                  EventLines& lines) {
    StreamSnapshot closing = now;
    closing.portIsOpen = previous.portIsOpen;
    DetectEvents(previous, closing, memory, lines);
    TellSkippedBytes(now, memory, lines);
    AddLine(lines,
            "stop; frames decoded %" PRId64 ", bytes skipped %" PRId64 ", resyncs %" PRId64
            ", port failures %" PRId64 ", port reopenings %" PRId64 ", port away %s, samples lost %" PRId64
            " in %" PRId64 " events, files handed over %" PRId64
            ", longest consumer wait %s, output file not "
            "consumed %s",
            now.counts.framesDecoded, now.counts.bytesSkipped, now.counts.resyncs, now.counts.portFailures,
            now.counts.portReopenings, Seconds(now.counts.portAwayMs).text, now.counts.samplesLost,
            now.counts.lossEvents, now.counts.filesHandedOver, Seconds(now.counts.longestConsumerWaitMs).text,
            Seconds(now.counts.notConsumedMs).text);
}
