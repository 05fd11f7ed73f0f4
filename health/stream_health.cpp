#include "health/stream_health.h"

#include <chrono>

#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"

namespace {

InputRateEstimator inputRateEstimator;

}  // namespace

void ObserveStreamHealth() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    inputRateEstimator.Observe(seconds, streamCounters.framesDecoded.load(std::memory_order_relaxed));
}

HealthSnapshot CurrentHealthSnapshot() {
    HealthSnapshot health;
    health.counts = ReadStreamCounters();
    health.rate = inputRateEstimator.Reading();
    health.nominalDecimatedRate = decimatingBuffer.GetDecimatedSampleRate(0);
    return health;
}

void ResetStreamHealth() {
    inputRateEstimator = InputRateEstimator{};
}
