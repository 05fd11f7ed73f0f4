#pragma once

#include "health/health_text.h"

// The program's one estimator of the input rate, fed from the frame counter.

// Once per 100 ms tick of either program: the monotonic time and the frames decoded so far,
// for the rate and for the watch on a silent line.
void ObserveStreamHealth();

// True while the open port has delivered no frame for kSilenceMs (health/line_silence.h).
bool LineIsSilent();

// The counters and the rate as they stand now, with the decimated rate the settings make.
HealthSnapshot CurrentHealthSnapshot();

// Forgets the observations (at start-up, and in tests).
void ResetStreamHealth();
