#include "health/line_silence.h"

void LineSilenceWatch::Observe(int64_t nowMs, int64_t frames, bool portOpen) {
    // Ticks that did not come (velmar did not run) saw nothing of the line: its silence is
    // measured afresh from here.
    const bool ticksMissed = seen && nowMs - lastTickMs > kSilenceMs;
    lastTickMs = nowMs;
    const bool moved = !seen || frames != lastFrames || ticksMissed;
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
