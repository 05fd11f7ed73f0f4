#pragma once

#include "output/handoff_description.h"

// What the running program's sample clock says of the decimated samples, as the sinks below it
// take it: the measured input rate, the samples' times and the stream's breaks among them.
SampleClockView CurrentSampleClockView();
