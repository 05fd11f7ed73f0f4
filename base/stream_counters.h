#pragma once

#include <atomic>
#include <cstdint>

// What happened to the stream since the program started: each counter is advanced only by the
// subsystem that sees the event and read by anyone without a lock. A relaunch of the reader
// (Run, a restart of the acquisition) does not reset them; the whole record is reset only by
// ResetStreamCounters (at start-up, and by tests).
struct StreamCounters {
    // The frame decoder (reader thread).
    std::atomic<int64_t> framesDecoded{0};  // frames entered or staged, never taken back
    std::atomic<int64_t> bytesSkipped{0};   // bytes that belonged to no frame (sync searching)
    std::atomic<int64_t> resyncs{0};        // times the decoder lost step and found it again

    // The reader thread's port.
    std::atomic<int64_t> portFailures{0};    // times an open port went away (reads kept failing)
    std::atomic<int64_t> portReopenings{0};  // times a port that had gone was opened again
    std::atomic<int64_t> portAwayMs{0};      // time the port was away, summed when it returns

    // The output transfer (the thread that runs the 100 ms cycle).
    std::atomic<int64_t> samplesLost{0};      // samples the ring overwrote before they were read
    std::atomic<int64_t> lossEvents{0};       // reads that found such a gap
    std::atomic<int64_t> filesHandedOver{0};  // renames to the output name
    // The longest time a handed-over file stayed under the output name before the consumer took
    // it, and the total time the status read "output file not consumed".
    std::atomic<int64_t> longestConsumerWaitMs{0};
    std::atomic<int64_t> notConsumedMs{0};
};

extern StreamCounters streamCounters;

void ResetStreamCounters();

// The counters' values at one moment, copied so that they can be compared and shown.
struct StreamCountValues {
    int64_t framesDecoded = 0;
    int64_t bytesSkipped = 0;
    int64_t resyncs = 0;
    int64_t portFailures = 0;
    int64_t portReopenings = 0;
    int64_t portAwayMs = 0;
    int64_t samplesLost = 0;
    int64_t lossEvents = 0;
    int64_t filesHandedOver = 0;
    int64_t longestConsumerWaitMs = 0;
    int64_t notConsumedMs = 0;
};

StreamCountValues ReadStreamCounters();
