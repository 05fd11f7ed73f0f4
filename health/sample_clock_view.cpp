/*
 * Copies the measured input rate at once, but hands over times and breaks as functions, queried
 * when called.
 */
#include "health/sample_clock_view.h"

#include "health/sample_times.h"
#include "health/stream_health.h"

SampleClockView CurrentSampleClockView() {
    SampleClockView view;
    view.measuredInputRate = CurrentHealthSnapshot().rate.framesPerSecond;
    view.timeOf = TimeOfOutputSample;
    view.breaksAmong = StreamBreaksAmong;
    return view;
}
