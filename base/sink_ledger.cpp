/*
 * Keeps running sample totals for two sinks, each post adding to a column or moving samples
 * between columns under that ledger's own mutex. Queue puts samples in a holding column that
 * WriteQueued, LoseQueued or AbandonQueued later empties, so a settlement must follow the Queue
 * call it answers. AbandonQueued also sets a flag that turns later settlements into no-ops until
 * Reset.
 */
#include "base/sink_ledger.h"

SinkLedger handOffLedger;
SinkLedger archiveLedger;

const char* SinkLossCauseName(SinkLossCause cause) {
    switch (cause) {
        case SinkLossCause::RingOverwritten:
            return "ring_overwritten";
        case SinkLossCause::Stopped:
            return "stopped";
        case SinkLossCause::NotConsumed:
            return "not_consumed";
        case SinkLossCause::WriteFailed:
            return "write_failed";
        case SinkLossCause::Paused:
            return "paused";
        case SinkLossCause::QueueFull:
            return "queue_full";
        case SinkLossCause::Undated:
            return "undated";
        case SinkLossCause::Ended:
            return "ended";
    }
    // Reached only by a value that is no enumerator; a new cause needs a case above and a larger
    // kSinkLossCauses, which sizes the lost array.
    return "";
}

int64_t SinkLedgerValues::Lost() const {
    int64_t sum = 0;
    for (const int64_t count : lost) sum += count;
    return sum;
}

int64_t SinkLedgerValues::Accounted() const {
    return written + Lost() + off + queued;
}

void SinkLedger::Write(int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    values.written += samples;
}

void SinkLedger::Unwrite(SinkLossCause cause, int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    // Moves samples that Write already posted: with 500 written, taking back 200 leaves 300
    // written and 200 lost, so Accounted stays 500.
    values.written -= samples;
    values.lost[static_cast<int>(cause)] += samples;
}

void SinkLedger::Lose(SinkLossCause cause, int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    values.lost[static_cast<int>(cause)] += samples;
}

void SinkLedger::PassOff(int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    values.off += samples;
}

void SinkLedger::Queue(int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    values.queued += samples;
}

void SinkLedger::WriteQueued(int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    // AbandonQueued has already moved these samples to lost; settling them again would count them
    // twice and push queued below zero.
    if (abandoned) return;
    values.queued -= samples;
    values.written += samples;
}

void SinkLedger::LoseQueued(SinkLossCause cause, int64_t samples) {
    std::lock_guard<std::mutex> lock(mutex);
    if (abandoned) return;
    values.queued -= samples;
    values.lost[static_cast<int>(cause)] += samples;
}

void SinkLedger::AbandonQueued(SinkLossCause cause) {
    std::lock_guard<std::mutex> lock(mutex);
    values.lost[static_cast<int>(cause)] += values.queued;
    values.queued = 0;
    abandoned = true;
}

SinkLedgerValues SinkLedger::Read() const {
    std::lock_guard<std::mutex> lock(mutex);
    return values;
}

void SinkLedger::Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    values = SinkLedgerValues{};
    abandoned = false;
}
