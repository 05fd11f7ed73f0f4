#pragma once

#include <atomic>
#include <cstdint>

// What happened to the stream since the program started: each counter is advanced only by the
// subsystem that sees the event and read by anyone without a lock. A relaunch of the reader
// (Run, a restart of the acquisition) does not reset them; the whole record is reset only by
// ResetStreamCounters (at start-up, and by tests), which resets the sinks' ledgers too.
struct StreamCounters {
    // The frame decoder (reader thread).
    std::atomic<int64_t> framesDecoded{0};  // frames entered or staged, never taken back
    std::atomic<int64_t> bytesSkipped{0};   // bytes that belonged to no frame (sync searching)
    std::atomic<int64_t> resyncs{0};        // times the decoder lost step and found it again

    // The reader thread's port.
    std::atomic<int64_t> portFailures{0};    // times an open port went away (reads kept failing)
    std::atomic<int64_t> portReopenings{0};  // times a port that had gone was opened again
    std::atomic<int64_t> portAwayMs{0};      // time the port was away, summed when it returns
    std::atomic<int64_t> stalls{0};          // times the machine did not run velmar for a while

    // Frames the microcontroller sent that never became samples (the cycle's thread, from the
    // sample clock): lost with skipped bytes, as the decoder counted them; and estimated from
    // the gap in time where the port was away, the line silent, or the line overran while the
    // machine did not run velmar.
    std::atomic<int64_t> framesLostSkipped{0};
    std::atomic<int64_t> framesLostPortAway{0};
    std::atomic<int64_t> framesLostSilent{0};
    std::atomic<int64_t> framesLostOverrun{0};

    // The output transfer (the thread that runs the 100 ms cycle). Its samples lost are in its
    // ledger (handOffLedger).
    std::atomic<int64_t> lossEvents{0};       // reads that found samples lost while it ran
    std::atomic<int64_t> filesHandedOver{0};  // renames to the output name
    // A wait for the consumer is a stretch of time the output name stood taken: from the
    // hand-over (or the first tick that found a file there) to the tick that found it free.
    // The longest such wait, a wait still going on included; the total of all of them; how
    // many have ended, with the length of the latest that ended; and the one going on (0 while
    // the name is free). Each is measured once, at the tick, on the transfer's clock.
    std::atomic<int64_t> longestConsumerWaitMs{0};
    std::atomic<int64_t> notConsumedMs{0};
    std::atomic<int64_t> consumerWaitsEnded{0};
    std::atomic<int64_t> lastConsumerWaitMs{0};
    std::atomic<int64_t> currentConsumerWaitMs{0};

    // The cycle's watch on the line (the thread that runs the 100 ms cycle): an open port that
    // delivers no frame for a while. Silences that began, the one going on (0 while frames
    // flow) and the length of the latest that ended.
    std::atomic<int64_t> silences{0};
    std::atomic<int64_t> currentSilenceMs{0};
    std::atomic<int64_t> lastSilenceMs{0};
};

extern StreamCounters streamCounters;

void ResetStreamCounters();

// The counters' values at one moment, copied so that they can be compared and shown, with the
// hand-off's samples lost.
struct StreamCountValues {
    int64_t framesDecoded = 0;
    int64_t bytesSkipped = 0;
    int64_t resyncs = 0;
    int64_t portFailures = 0;
    int64_t portReopenings = 0;
    int64_t portAwayMs = 0;
    int64_t stalls = 0;
    int64_t framesLostSkipped = 0;
    int64_t framesLostPortAway = 0;
    int64_t framesLostSilent = 0;
    int64_t framesLostOverrun = 0;
    int64_t samplesLost = 0;  // the hand-off's, every cause (handOffLedger)
    int64_t lossEvents = 0;
    int64_t filesHandedOver = 0;
    int64_t longestConsumerWaitMs = 0;
    int64_t notConsumedMs = 0;
    int64_t consumerWaitsEnded = 0;
    int64_t lastConsumerWaitMs = 0;
    int64_t currentConsumerWaitMs = 0;
    int64_t silences = 0;
    int64_t currentSilenceMs = 0;
    int64_t lastSilenceMs = 0;
};

StreamCountValues ReadStreamCounters();
