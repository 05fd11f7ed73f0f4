/*
 * Turns what the sample clock knows into SigMF terms: the capture segment that begins at a sample,
 * and the loss cause that matches a stream break.
 */
#include "archive/capture_time.h"

SigmfCapture CaptureOfSample(int64_t datasetSample, int64_t number, const SampleTime& time) {
    SigmfCapture capture;
    capture.sampleStart = datasetSample;
    capture.globalIndex = number;
    // An unknown time leaves both fields at their defaults.
    if (time.known) {
        // Rounded to the nearest microsecond, also before 1970 (a clock far off).
        const int64_t half = time.utcNs >= 0 ? 500 : -500;
        // The division truncates towards zero, so the half is added away from it: -1500 ns gives
        // -2000 / 1000 = -2.
        capture.utcMicroseconds = (time.utcNs + half) / 1000;
        capture.uncertaintySeconds = static_cast<double>(time.uncertaintyNs) / 1e9;
    }
    return capture;
}

SigmfLossCause LossCauseOf(ClockBreakCause cause) {
    switch (cause) {
        case ClockBreakCause::BytesSkipped:
            return SigmfLossCause::BytesSkipped;
        case ClockBreakCause::SilentLine:
            return SigmfLossCause::SilentLine;
        case ClockBreakCause::LineOverrun:
            return SigmfLossCause::LineOverrun;
        case ClockBreakCause::PortAway:
            break;
    }
    return SigmfLossCause::PortAway;
}
