#include "health/stream_health.h"


#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/line_silence.h"
#include "health/sample_times.h"
#include "output/output_transfer.h"
#include "serial/serial_thread.h"

namespace {

InputRateEstimator inputRateEstimator;
LineSilenceWatch lineSilence;

// The silence is measured here only, on the transfer's clock, and read from the counters.
void WatchLineSilence(int64_t frames) {
    lineSilence.Observe(transferClockMs(), frames, portIsOpen.load() != 0);
    streamCounters.silences.store(lineSilence.Count(), std::memory_order_relaxed);
    streamCounters.currentSilenceMs.store(lineSilence.CurrentMs(), std::memory_order_relaxed);
    streamCounters.lastSilenceMs.store(lineSilence.LastMs(), std::memory_order_relaxed);
}

}  // namespace

void ObserveStreamHealth() {
    const int64_t frames = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    ObserveSampleTimes();
    // The rate follows the reads themselves, each at its own time. A backlog comes faster than
    // the line: while a stall settles, the rate waits.
    int64_t readFrames = 0;
    int64_t readNs = 0;
    if (SampleTimesSettling()) {
        inputRateEstimator.Interrupt();
    } else if (TakeLatestRead(readFrames, readNs)) {
        inputRateEstimator.Observe(static_cast<double>(readNs) / 1e9, readFrames);
    }
    WatchLineSilence(frames);
}

bool LineIsSilent() {
    return lineSilence.Silent();
}

HealthSnapshot CurrentHealthSnapshot() {
    HealthSnapshot health;
    health.counts = ReadStreamCounters();
    health.rate = inputRateEstimator.Reading();
    health.nominalDecimatedRate = decimatingBuffer.GetDecimatedSampleRate(0);
    health.latest = LatestSampleTime();
    health.sinks = ReadSinkFigures();
    return health;
}

void ResetStreamHealth() {
    inputRateEstimator = InputRateEstimator{};
    lineSilence = LineSilenceWatch{};
    ResetSampleTimes();
}
