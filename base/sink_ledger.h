#pragma once

#include <cstdint>
#include <mutex>

// The books of one sink of the ring (the hand-off, the archive). Every decimated sample the
// sink's cursor passes ends in exactly one column: written (in a file on disk), lost with its
// cause, or off (made while the sink was switched off: nobody asked for it, so it is no loss).
// Samples a sink has handed to a thread of its own (the archive's writer) stand in `queued`
// until that thread settles them. So at any moment
//
//     made = written + lost + off + queued + what waits ahead of the sink's cursor
//
// and at a clean end, with nothing left waiting, made = written + lost + off.
//
// The cursor's owner (the cycle's thread) and a writer thread both post; anyone reads a
// consistent snapshot. Each post is a few additions under a lock held for nothing else.

enum class SinkLossCause : uint8_t {
    RingOverwritten,  // the ring overwrote them before the sink took them, for no reason the sink knew
    Stopped,          // the hand-off was stopped (the Run button)
    NotConsumed,      // the temporary file was full, or waited for its hand-off: the consumer took no file
    WriteFailed,      // a file could not be created, written or renamed
    Paused,           // the archive paused: too little room left on its disk
    QueueFull,        // the archive's writer was behind (a slow or hung disk) and its queue full
    Undated,          // no time was known for them, and a recording cannot begin without one
    Ended,            // still in memory when the capture (or an acquisition) ended
};
inline constexpr int kSinkLossCauses = 8;

// "ring_overwritten", "stopped", "not_consumed", "write_failed", "paused", "queue_full",
// "undated", "ended".
const char* SinkLossCauseName(SinkLossCause cause);

struct SinkLedgerValues {
    int64_t written = 0;
    int64_t lost[kSinkLossCauses] = {};
    int64_t off = 0;
    int64_t queued = 0;
    // Samples the ledger has an account of: every column, the queued ones included.
    int64_t Accounted() const;
    int64_t Lost() const;
    int64_t LostTo(SinkLossCause cause) const { return lost[static_cast<int>(cause)]; }
};

class SinkLedger {
public:
    // The cursor's owner.
    void Write(int64_t samples);
    void Lose(SinkLossCause cause, int64_t samples);
    void PassOff(int64_t samples);
    // Samples written to a file that another hand removed before it was handed over, and that
    // could not be had again: lost to `cause` after all.
    void Unwrite(SinkLossCause cause, int64_t samples);
    void Queue(int64_t samples);
    // The thread the samples were queued for: what became of them.
    void WriteQueued(int64_t samples);
    void LoseQueued(SinkLossCause cause, int64_t samples);
    // At the end, for a writer thread that did not finish in time: what it still holds is lost
    // with `cause`, and whatever it settles afterwards is not counted again.
    void AbandonQueued(SinkLossCause cause);

    SinkLedgerValues Read() const;
    void Reset();

private:
    mutable std::mutex mutex;
    SinkLedgerValues values;
    bool abandoned = false;
};

extern SinkLedger handOffLedger;
extern SinkLedger archiveLedger;

// The balance a sink's books must keep at every moment: `made` samples so far, `waiting` of
// them ahead of the sink's cursor (in the ring, or taken but not yet handed on).
inline bool LedgerBalances(const SinkLedgerValues& books, int64_t made, int64_t waiting) {
    return made == books.Accounted() + waiting;
}
