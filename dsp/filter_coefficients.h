#pragma once

#include "dsp/sound_decimating_buffer.h"

// The two 25-tap linear-phase lowpass filters of the decimation stages. They are used
// unnormalised, so a cascade's gain at 0 Hz is the product of its stages' tap sums.
extern const double decimateBy2Coefficients[kFilterTaps];
extern const double decimateBy3Coefficients[kFilterTaps];
