#include "health/stream_health.h"

#include <chrono>

#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"

namespace {

InputRateEstimator inputRateEstimator;

int64_t Load(const std::atomic<int64_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

}  // namespace

void ObserveStreamHealth() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    inputRateEstimator.Observe(seconds, Load(streamCounters.framesDecoded));
}

HealthSnapshot CurrentHealthSnapshot() {
    HealthSnapshot health;
    health.framesDecoded = Load(streamCounters.framesDecoded);
    health.bytesSkipped = Load(streamCounters.bytesSkipped);
    health.resyncs = Load(streamCounters.resyncs);
    health.portFailures = Load(streamCounters.portFailures);
    health.portReopenings = Load(streamCounters.portReopenings);
    health.portAwayMs = Load(streamCounters.portAwayMs);
    health.samplesLost = Load(streamCounters.samplesLost);
    health.lossEvents = Load(streamCounters.lossEvents);
    health.filesHandedOver = Load(streamCounters.filesHandedOver);
    health.longestConsumerWaitMs = Load(streamCounters.longestConsumerWaitMs);
    health.notConsumedMs = Load(streamCounters.notConsumedMs);
    health.rate = inputRateEstimator.Reading();
    health.nominalDecimatedRate = decimatingBuffer.GetDecimatedSampleRate(0);
    return health;
}

void ResetStreamHealth() {
    inputRateEstimator = InputRateEstimator{};
}
