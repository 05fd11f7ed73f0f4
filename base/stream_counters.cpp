#include "base/stream_counters.h"

StreamCounters streamCounters;

void ResetStreamCounters() {
    for (std::atomic<int64_t>* counter :
         {&streamCounters.framesDecoded, &streamCounters.bytesSkipped, &streamCounters.resyncs,
          &streamCounters.portFailures, &streamCounters.portReopenings, &streamCounters.portAwayMs,
          &streamCounters.samplesLost, &streamCounters.lossEvents, &streamCounters.filesHandedOver,
          &streamCounters.longestConsumerWaitMs, &streamCounters.notConsumedMs}) {
        counter->store(0);
    }
}
