#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A queue of at most `Capacity` entries between a thread that must never wait (the 100 ms
// cycle) and a writer thread that may wait as long as the outside world makes it (a terminal
// nobody reads, a hung network share). An entry that finds the queue full is dropped and
// counted; the count travels with the next entry that gets in, so the writer can say, at the
// right place, how much is missing before it. The entries live inside the queue: nothing is
// allocated after construction.
template <typename Entry, int Capacity>
class BoundedQueue {
public:
    // Never waits. False when the queue is full (or closed): the entry is dropped and counted.
    bool TryPush(const Entry& entry) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed || count == Capacity) {
                ++droppedSincePush;
                return false;
            }
            Slot& slot = slots[(first + count) % Capacity];
            slot.entry = entry;
            slot.droppedBefore = droppedSincePush;
            droppedSincePush = 0;
            ++count;
        }
        changed.notify_all();
        return true;
    }

    // For the last entry of a run, which should not be lost to a writer that is merely slow:
    // waits up to `patience` for room. False when there was none (the entry is then counted).
    bool PushWithin(const Entry& entry, std::chrono::milliseconds patience) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, patience, [this] { return closed || count < Capacity; });
        }
        return TryPush(entry);
    }

    // Writer side: waits for the next entry and takes it, with the number of entries dropped
    // just before it. False once the queue is closed and empty, with the number dropped after
    // the last entry; the queue then counts as drained.
    bool Pop(Entry& entry, int64_t& droppedBefore) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return count > 0 || closed; });
        if (count == 0) {
            droppedBefore = droppedSincePush;
            drained = true;
            lock.unlock();
            changed.notify_all();
            return false;
        }
        entry = slots[first].entry;
        droppedBefore = slots[first].droppedBefore;
        first = (first + 1) % Capacity;
        --count;
        lock.unlock();
        changed.notify_all();
        return true;
    }

    // No entry gets in any more; the writer takes what is there, then Pop ends it.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }

    // After Close: true once the writer has taken and finished every entry, false when `timeout`
    // passes first (the writer is still stuck in the outside world).
    bool WaitDrained(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return drained; });
    }

private:
    struct Slot {
        Entry entry;
        int64_t droppedBefore;
    };

    std::mutex mutex;
    std::condition_variable changed;
    Slot slots[Capacity]{};
    int first = 0;
    int count = 0;
    int64_t droppedSincePush = 0;
    bool closed = false;
    bool drained = false;
};
