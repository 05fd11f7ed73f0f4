#pragma once

#include <cstdint>

// An open port that delivers no frame is a fault of its own: a hung microcontroller, the wrong
// device, the wrong line speed (bytes that never make a frame count as silence too). Watched
// once per tick on the transfer's clock; nothing here reads a clock.

// Frames standing still this long on an open port make a silence.
inline constexpr int64_t kSilenceMs = 2000;

class LineSilenceWatch {
public:
    // Once per tick: the time in milliseconds, the frames decoded so far, whether the port is open.
    void Observe(int64_t nowMs, int64_t frames, bool portOpen);

    bool Silent() const { return silent; }
    // While silent: the time since the frames last moved; 0 otherwise.
    int64_t CurrentMs() const { return silent ? quietMs : 0; }
    // The length of the latest silence that ended, from the tick that last saw frames move to
    // the tick that saw them move again (or the port close).
    int64_t LastMs() const { return lastMs; }
    int64_t Count() const { return count; }

private:
    bool seen = false;
    int64_t lastTickMs = 0;
    int64_t lastFrames = 0;
    int64_t movedAtMs = 0;
    int64_t quietMs = 0;
    bool silent = false;
    int64_t lastMs = 0;
    int64_t count = 0;
};
