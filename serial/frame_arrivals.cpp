#include "serial/frame_arrivals.h"

#include <atomic>

#include "base/stream_counters.h"

namespace {

// One writer (the reader thread), one taker (the cycle): each owns its index.
FrameArrival arrivals[kFrameArrivalCapacity];
std::atomic<int64_t> written{0};
std::atomic<int64_t> taken{0};
std::atomic<int64_t> explicitBreaks{0};
std::atomic<int64_t> launchFirstFrame{0};

}  // namespace

void NoteFrameArrival() {
    NoteFrameArrivalAt(ReadClocks());
}

void NoteFrameArrivalAt(const ClockReading& now) {
    const int64_t slot = written.load(std::memory_order_relaxed);
    if (slot - taken.load(std::memory_order_acquire) >= kFrameArrivalCapacity) return;
    FrameArrival& arrival = arrivals[slot % kFrameArrivalCapacity];
    arrival.frames = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    arrival.monotonicNs = now.monotonicNs;
    arrival.utcNs = now.utcNs;
    arrival.bytesSkipped = streamCounters.bytesSkipped.load(std::memory_order_relaxed);
    arrival.breaks = explicitBreaks.load(std::memory_order_relaxed) + arrival.bytesSkipped;
    written.store(slot + 1, std::memory_order_release);
}

void NoteStreamBreak() {
    explicitBreaks.fetch_add(1, std::memory_order_relaxed);
}

bool TakeFrameArrival(FrameArrival& arrival) {
    const int64_t slot = taken.load(std::memory_order_relaxed);
    if (slot == written.load(std::memory_order_acquire)) return false;
    arrival = arrivals[slot % kFrameArrivalCapacity];
    taken.store(slot + 1, std::memory_order_release);
    return true;
}

void NoteLaunchFirstFrame(int64_t frames) {
    launchFirstFrame.store(frames, std::memory_order_relaxed);
}

int64_t LaunchFirstFrame() {
    return launchFirstFrame.load(std::memory_order_relaxed);
}
