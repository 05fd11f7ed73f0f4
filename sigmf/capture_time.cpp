/*
 * Translates what the acquisition knows about a sample's time and about losses into the values
 * SigMF metadata hold: a known time becomes whole microseconds with an uncertainty in seconds, and
 * two separate sets of causes are mapped onto the one that recordings use.
 */
#include "sigmf/capture_time.h"

SigmfCapture CaptureOfSample(int64_t datasetSample, int64_t number, const SampleTime& time) {
    SigmfCapture capture;
    capture.sampleStart = datasetSample;
    capture.globalIndex = number;
    if (time.known) {
        // Rounded to the nearest microsecond, also before 1970 (a clock far off).
        const int64_t half = time.utcNs >= 0 ? 500 : -500;
        // Division cuts toward zero, so the half carries the time's sign: 1500 ns gives 2000 /
        // 1000 = 2, and -1500 ns gives -2000 / 1000 = -2.
        capture.utcMicroseconds = (time.utcNs + half) / 1000;
        capture.uncertaintySeconds = static_cast<double>(time.uncertaintyNs) / 1e9;
    }
    return capture;
}

SigmfLossCause LossCauseOf(SinkLossCause cause, bool off) {
    // Being switched off outranks whatever cause was passed along.
    if (off) return SigmfLossCause::SwitchedOff;
    switch (cause) {
        case SinkLossCause::RingOverwritten:
            // Leaves the switch for the last return, which also answers for a value outside the
            // enumeration.
            break;
        case SinkLossCause::Stopped:
            return SigmfLossCause::Stopped;
        case SinkLossCause::NotConsumed:
            return SigmfLossCause::NotConsumed;
        case SinkLossCause::WriteFailed:
            return SigmfLossCause::WriteFailed;
        case SinkLossCause::Paused:
            return SigmfLossCause::Paused;
        case SinkLossCause::QueueFull:
            return SigmfLossCause::QueueFull;
        case SinkLossCause::Undated:
            return SigmfLossCause::Undated;
        case SinkLossCause::Ended:
            return SigmfLossCause::Ended;
    }
    return SigmfLossCause::RingOverwritten;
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
