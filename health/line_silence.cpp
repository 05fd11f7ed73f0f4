#include "health/line_silence.h"

void LineSilenceWatch::Observe(int64_t nowMs, int64_t frames, bool portOpen) {
    const bool moved = !seen || frames != lastFrames;
    seen = true;
    lastFrames = frames;
    // A closed port is no silence: its failure is told on its own.
    if (moved || !portOpen) {
        if (silent) {
            silent = false;
            lastMs = nowMs - movedAtMs;
        }
        movedAtMs = nowMs;
        quietMs = 0;
        return;
    }
    quietMs = nowMs - movedAtMs;
    if (!silent && quietMs >= kSilenceMs) {
        silent = true;
        ++count;
    }
}
