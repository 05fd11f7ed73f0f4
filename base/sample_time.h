#pragma once

#include <cstdint>

// When a sample was taken, as the sample clock (health/) works it out, and the breaks of the
// stream it finds: plain values, so that the sinks below the clock can describe their samples
// with what it says.

// The frames a second the microcontroller sends by its own clock's reckoning; the true rate is
// measured.
inline constexpr double kNominalFrameRate = 2500.0;

// The clock keeps the fits of this many segments, so that older samples can still be dated (on
// a noisy line, each frame lost starts one): no more breaks than this are ever asked of it at
// once.
inline constexpr int kClockSegmentHistory = 256;

// Why a segment of the stream after the first began.
enum class ClockBreakCause {
    PortAway,      // the port was opened again (or the stream started afresh)
    BytesSkipped,  // bytes that made no frame were skipped: frames may be lost with them
    SilentLine,    // no frame came for longer than the clock's arrival gap
    LineOverrun,   // velmar did not run, and the line dropped what it could not hold meanwhile
};

struct SampleTime {
    bool known = false;
    int64_t utcNs = 0;          // nanoseconds since 1970-01-01T00:00:00Z
    int64_t uncertaintyNs = 0;  // the estimate is within this of the true time
};

// A break of the stream among the decimated samples: the first sample after it, numbered as
// the ring numbers them, why, and about how many samples the gap swallowed (-1: not known).
struct OutputBreak {
    int64_t number = 0;
    ClockBreakCause cause = ClockBreakCause::PortAway;
    int64_t lostSamples = -1;
};
