#include "health/input_rate_estimator.h"

double DeviationPpm(double framesPerSecond) {
    return (framesPerSecond / kNominalFrameRate - 1.0) * 1e6;
}

void InputRateEstimator::Restart(double seconds, int64_t frames) {
    first = 0;
    count = 1;
    kept[0] = Observation{seconds, frames};
}

void InputRateEstimator::Observe(double seconds, int64_t frames) {
    const Observation previous = latest;
    const bool hadAny = anySeen;
    anySeen = true;
    latest = Observation{seconds, frames};
    if (!hadAny || interrupted || frames < previous.frames || seconds <= previous.seconds) {
        // The first tick, an interruption, a counter reset or a clock that did not advance:
        // nothing to fit to.
        interrupted = false;
        framesLastMovedAt = seconds;
        Restart(seconds, frames);
        return;
    }
    if (frames == previous.frames) {
        return;  // standing still: kept out of the fit until the frames move again
    }
    // The frames moved. Normally they moved a tick ago as well; more than kRateGapSeconds since
    // they last did means frames or ticks stopped meanwhile: the line starts afresh here.
    const bool gap = seconds - framesLastMovedAt > kRateGapSeconds;
    framesLastMovedAt = seconds;
    if (gap) {
        Restart(seconds, frames);
        return;
    }
    if (count == kRateObservationCapacity) {
        first = (first + 1) % kRateObservationCapacity;
        --count;
    }
    kept[(first + count) % kRateObservationCapacity] = latest;
    ++count;
    while (count > 1 && seconds - At(0).seconds > kRateWindowSeconds) {
        first = (first + 1) % kRateObservationCapacity;
        --count;
    }
}

void InputRateEstimator::Interrupt() {
    interrupted = true;
}

InputRateReading InputRateEstimator::Reading() const {
    InputRateReading reading;
    if (count < 2) {
        return reading;
    }
    reading.spanSeconds = At(count - 1).seconds - At(0).seconds;
    if (reading.spanSeconds < kFirstEstimateSeconds) {
        return reading;
    }
    // Slope of frames over time by least squares, taken about the first observation so that
    // large clock and frame values lose no precision.
    const Observation& origin = At(0);
    double sumT = 0.0;
    double sumF = 0.0;
    for (int i = 0; i < count; ++i) {
        sumT += At(i).seconds - origin.seconds;
        sumF += static_cast<double>(At(i).frames - origin.frames);
    }
    const double meanT = sumT / count;
    const double meanF = sumF / count;
    double sumTF = 0.0;
    double sumTT = 0.0;
    for (int i = 0; i < count; ++i) {
        const double t = At(i).seconds - origin.seconds - meanT;
        const double f = static_cast<double>(At(i).frames - origin.frames) - meanF;
        sumTF += t * f;
        sumTT += t * t;
    }
    reading.framesPerSecond = sumTF / sumTT;
    reading.phase = reading.spanSeconds < kSettledSeconds ? RatePhase::Preliminary : RatePhase::Settled;
    return reading;
}
