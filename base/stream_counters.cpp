/*
 * Resets and copies the stream's atomic counters by walking one table of member pointers, so both
 * operations cover the same fields. The hand-off's losses come from its ledger instead, totalled
 * into samplesLost on each read. The counters are loaded one by one, so a copy taken while threads
 * are counting can mix slightly different moments.
 */
#include "base/stream_counters.h"

#include "base/sink_ledger.h"

StreamCounters streamCounters;

namespace {

// Each counter beside the field its value is copied to.
struct CounterField {
    std::atomic<int64_t> StreamCounters::*counter;
    int64_t StreamCountValues::*value;
};

// A new counter needs a row here as well as a field in both structs; without the row it is neither
// reset nor copied, and its copy stays 0. samplesLost has no row because no atomic stands behind
// it.
constexpr CounterField kCounterFields[] = {
    {&StreamCounters::framesDecoded, &StreamCountValues::framesDecoded},
    {&StreamCounters::bytesSkipped, &StreamCountValues::bytesSkipped},
    {&StreamCounters::resyncs, &StreamCountValues::resyncs},
    {&StreamCounters::portFailures, &StreamCountValues::portFailures},
    {&StreamCounters::portReopenings, &StreamCountValues::portReopenings},
    {&StreamCounters::portAwayMs, &StreamCountValues::portAwayMs},
    {&StreamCounters::stalls, &StreamCountValues::stalls},
    {&StreamCounters::framesLostSkipped, &StreamCountValues::framesLostSkipped},
    {&StreamCounters::framesLostPortAway, &StreamCountValues::framesLostPortAway},
    {&StreamCounters::framesLostSilent, &StreamCountValues::framesLostSilent},
    {&StreamCounters::framesLostOverrun, &StreamCountValues::framesLostOverrun},
    {&StreamCounters::lossEvents, &StreamCountValues::lossEvents},
    {&StreamCounters::filesHandedOver, &StreamCountValues::filesHandedOver},
    {&StreamCounters::longestConsumerWaitMs, &StreamCountValues::longestConsumerWaitMs},
    {&StreamCounters::notConsumedMs, &StreamCountValues::notConsumedMs},
    {&StreamCounters::consumerWaitsEnded, &StreamCountValues::consumerWaitsEnded},
    {&StreamCounters::lastConsumerWaitMs, &StreamCountValues::lastConsumerWaitMs},
    {&StreamCounters::currentConsumerWaitMs, &StreamCountValues::currentConsumerWaitMs},
    {&StreamCounters::silences, &StreamCountValues::silences},
    {&StreamCounters::currentSilenceMs, &StreamCountValues::currentSilenceMs},
    {&StreamCounters::lastSilenceMs, &StreamCountValues::lastSilenceMs},
};

}  // namespace

void ResetStreamCounters() {
    for (const CounterField& field : kCounterFields)
        (streamCounters.*field.counter).store(0);
    handOffLedger.Reset();
    archiveLedger.Reset();
}

StreamCountValues ReadStreamCounters() {
    StreamCountValues values;
    for (const CounterField& field : kCounterFields) {
        // Relaxed order is enough: each load needs only a whole value and publishes no other
        // memory.
        values.*field.value = (streamCounters.*field.counter).load(std::memory_order_relaxed);
    }
    // Lost sums a copy after the ledger's lock is released; samples queued or passed while off are
    // not included.
    values.samplesLost = handOffLedger.Read().Lost();
    return values;
}
