/*
 * A lock-free ring carries reads, stalls and losses in one sequence from the decoding side to the
 * cycle. Push publishes an entry by advancing written, and TakeFrameArrival frees its slot by
 * advancing taken. Breaks travel differently: NoteStreamBreak raises a counter, which later read
 * and stall entries copy.
 */
#include "serial/frame_arrivals.h"

#include <atomic>

#include "base/stream_counters.h"

namespace {

// One writer (whoever decodes the port's bytes), one taker (the cycle): each owns its index.
FrameArrival arrivals[kFrameArrivalCapacity];
// Both indices only grow, and the slot is the index modulo the capacity: index 513 uses slot 1.
std::atomic<int64_t> written{0};
std::atomic<int64_t> taken{0};
std::atomic<int64_t> explicitBreaks{0};
std::atomic<int64_t> launchFirstFrame{0};

void Push(const FrameArrival& arrival) {
    const int64_t slot = written.load(std::memory_order_relaxed);
    // The acquire pairs with the taker's release, so its copy out of a slot is finished before
    // that slot is reused.
    if (slot - taken.load(std::memory_order_acquire) >= kFrameArrivalCapacity) return;
    arrivals[slot % kFrameArrivalCapacity] = arrival;
    // Stored after the entry, so a taker that sees the new index sees the whole entry.
    written.store(slot + 1, std::memory_order_release);
}

}  // namespace

void NoteFrameArrivalAt(const ClockReading& now, bool backlogRead) {
    FrameArrival arrival;
    arrival.backlogRead = backlogRead;
    arrival.frames = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    arrival.monotonicNs = now.monotonicNs;
    arrival.utcNs = now.utcNs;
    arrival.breaks = explicitBreaks.load(std::memory_order_relaxed);
    Push(arrival);
}

void NoteReaderStall(const ClockReading& resumedAt, int64_t stalledNs, int64_t settledFrames) {
    FrameArrival stall;
    stall.frames = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    stall.monotonicNs = resumedAt.monotonicNs;
    stall.utcNs = resumedAt.utcNs;
    stall.breaks = explicitBreaks.load(std::memory_order_relaxed);
    stall.stalledNs = stalledNs;
    stall.settledFrames = settledFrames;
    Push(stall);
}

void NoteFramesLost(int64_t firstFrameAfter, int64_t count) {
    // A loss entry leaves breaks and both clock fields at 0.
    FrameArrival loss;
    loss.frames = firstFrameAfter;
    loss.framesLost = count;
    Push(loss);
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
