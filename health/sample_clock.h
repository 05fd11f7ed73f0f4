#pragma once

#include <cstdint>

#include "base/sample_time.h"
#include "health/input_rate_estimator.h"

// When the microcontroller took each frame, worked out from when frames arrived.
//
// Each read of the port gives an observation: the frames decoded so far, the monotonic time of
// the read and UTC at that moment. Frames are only ever late on the way (an adapter holds bytes,
// reads come in turns), never early, so the line frame -> monotonic time lies below every
// observation, and the best line is the one that follows the earliest arrivals: the edge of the
// observations' lower convex hull above their mean frame, the line as high as it can be while
// staying below all of them (a minimum-delay filter, as NTP's clock filter keeps the sample with
// the least delay). Its slope is the microcontroller's true frame period. The monotonic time is
// mapped to UTC through the latest UTC - monotonic offset, so that a step of the system clock
// moves the dates but never the fit; the step is reported.
//
// A discontinuity (the port reopened, a silent line) starts a segment whose offset is found
// anew: until it has enough observations of its own it keeps the rate found before. Frames lost
// with skipped bytes start a segment too, for the record of the gap, but the microcontroller's
// timeline did not break there: that segment carries the observations before it on, moved by
// the frames lost. Every estimate carries an uncertainty: large while observations are few, and
// shrinking as the envelope tightens.
//
// Pure: nothing here reads a clock, and nothing allocates.

// Frames complete when the read was made: frames 0 .. frames - 1.
struct ClockObservation {
    int64_t frames = 0;
    int64_t monotonicNs = 0;
    int64_t utcNs = 0;
};

// The start of a segment: frames before firstFrame and from it on were taken with a gap in
// time between them.
struct ClockBreak {
    int64_t firstFrame = 0;
    ClockBreakCause cause = ClockBreakCause::PortAway;
    // Frames the microcontroller took that never arrived: counted from the skipped bytes, or
    // estimated from the gap in time between the two segments' lines; -1 while not known (the
    // new segment has no line yet).
    int64_t lostFrames = -1;
};

inline constexpr double kNominalFramePeriodNs = 1e9 / kNominalFrameRate;
// How far the microcontroller's rate may be from nominal before any has been measured.
inline constexpr double kRateTolerance = 0.02;
// The longest a frame may be held on the way before the read that could first take it (an
// adapter's latency timer is at most 16 ms), for the bound of a segment's first estimates.
inline constexpr int64_t kHeldOnTheWayNs = 20'000'000;
// The UTC - monotonic offset moving by more than this between two reads is a step of the clock.
inline constexpr int64_t kClockStepNs = 10'000'000;
// No frame for this long starts a new segment (the line fell silent).
inline constexpr int64_t kArrivalGapNs = 1'000'000'000;
// Observations older than this (counted back from the newest) leave the fit.
inline constexpr int64_t kClockWindowNs = 120'000'000'000;
// Room for the window's reads at 50 a second with a margin; more push the oldest out.
inline constexpr int kClockObservationCapacity = 8192;
// After velmar did not run, the frames that came in a burst carry no time of their own: the
// reads from the one that emptied the line's backlog on, this long, tell by how many frames the
// line fell behind the microcontroller's schedule.
inline constexpr int64_t kStallSettleNs = 600'000'000;
// A backlog not told read by then is taken as read.
inline constexpr int64_t kStallBacklogLimitNs = 10'000'000'000;
// Observations held while a stall settles; more are dropped (they only confirm the first ones).
inline constexpr int kStallHeldObservations = 64;

// A segment fits its own rate once it spans this long (the first segment sooner: it has no
// rate to keep).
inline constexpr int64_t kOwnRateSpanNs = 10'000'000'000;
inline constexpr int64_t kFirstRateSpanNs = 1'000'000'000;

class SampleClock {
public:
    // Forgets every observation and fit, as a new clock would (without a copy of its room).
    void Reset();

    // Adds the observation of one read. Returns how far UTC stepped against the monotonic clock
    // since the previous read (0 when it did not).
    int64_t Observe(const ClockObservation& observation);
    // The frames after the latest observation start a new segment; `skippedFrames`: the frames
    // known to be lost at the break (bytes skipped), -1 when the time gap tells.
    void BreakSegment(ClockBreakCause cause = ClockBreakCause::PortAway, int64_t skippedFrames = -1);
    // `lostFrames` frames went missing just before frame `firstFrame` (counted as the
    // observations count frames, at or after the latest one): a new segment starts there, even
    // before any read ended in the one before.
    void BreakSegmentAt(int64_t firstFrame, ClockBreakCause cause, int64_t lostFrames);
    // Velmar itself did not run until it began to read the line's backlog at `resumeNs` (a stall
    // of the machine): the line went on meanwhile, so the frames that come in a burst now are not dated by their arrival but by the
    // fit carried on. The observations that follow are held until the backlog has been read
    // (an observation marked `backlogRead`) and kStallSettleNs more; they then tell how many
    // frames the line dropped while nobody read it (none when it held them all), placed where the
    // backlog ended (the frames read with it less those the line passed on while it was read),
    // and join the fit. `settledFrames`: the frames known to lie before any such
    // drop (those the backlog surely held).
    void NoteStall(int64_t resumeNs, int64_t settledFrames);
    // As Observe, for the read that emptied the line's backlog after a stall.
    int64_t ObserveBacklogRead(const ClockObservation& observation);
    // Frames whose place in the timeline is settled: all of them but while a stall settles.
    int64_t SettledFrames() const;
    // True while a stall settles.
    bool Settling() const { return stall.active; }
    // Frames the line dropped during stalls, all told.
    int64_t OverrunFrames() const { return overrunFrames; }

    // Fits the current segment to its observations; once per tick is enough, and costs nothing
    // when no observation has come since.
    void Refit();

    // The UTC time at which frame `frame` (counted as the observations count frames; a fraction
    // lies between two frames) was taken; not known before the first observation of its segment.
    SampleTime TimeOfFrame(double frame) const;

    // The kept segments' starts with firstFrame in (afterFrame, uptoFrame], oldest first, at most
    // `capacity` of them; returns how many were written.
    int BreaksBetween(int64_t afterFrame, int64_t uptoFrame, ClockBreak* out, int capacity) const;

    int64_t Segments() const { return segmentsStarted; }
    int64_t ClockSteps() const { return clockSteps; }

private:
    // The line of one segment, frame -> monotonic ns, with what its uncertainty grows from.
    struct Fit {
        bool valid = false;
        int64_t firstFrame = 0;
        int64_t lineFrame = 0;  // the line passes (lineFrame, lineNs)
        int64_t lineNs = 0;
        double periodNs = kNominalFramePeriodNs;
        double periodUncertaintyNs = kNominalFramePeriodNs * kRateTolerance;
        // The uncertainty is looseNs between anchorLow and anchorHigh and grows by
        // growthPerFrameNs for every frame beyond them.
        double anchorLow = 0.0;
        double anchorHigh = 0.0;
        double looseNs = 0.0;
        double growthPerFrameNs = 0.0;
        bool ownRate = false;  // the slope was measured in this segment
        ClockBreakCause cause = ClockBreakCause::PortAway;
        int64_t skippedFrames = -1;
    };
    struct Point {
        int64_t frame;        // the newest frame complete at the read
        int64_t ns;           // monotonic time of the read
        int64_t sinceReadNs;  // time since the read before it
    };

    void StartSegment(int64_t firstFrame);
    int64_t ObserveAt(const ClockObservation& observation, bool backlogRead);
    void Take(const ClockObservation& observation, int64_t sinceRead);
    void SettleStall();
    double ExpectedFrames(int64_t monotonicNs) const;
    double UsualTrail(int reads) const;
    SampleTime TimeOnFit(const Fit& fit, double frame) const;
    int64_t LostFramesBefore(int fitIndex) const;
    void Keep(const Point& point);
    void DropOldest();
    bool Convex(int a, int b, int c) const;
    void ExtendHull(int index, int* chain, int& size) const;
    const Point& At(int index) const { return points[(first + index) % kClockObservationCapacity]; }
    void FitKeptRate();
    bool FitEnvelope();
    const Fit* FitOf(double frame) const;

    Point points[kClockObservationCapacity]{};
    int first = 0;
    int count = 0;
    // The current segment's fit takes in every kept observation.
    bool fitCurrent = false;
    // The kept observations' frames added up, for their mean.
    int64_t frameTotal = 0;
    // The lower convex hull of the kept observations (their indices, oldest first), and room
    // to build it anew when the oldest leaves.
    int hull[kClockObservationCapacity]{};
    int hullSize = 0;
    int rechained[kClockObservationCapacity]{};

    Fit fits[kClockSegmentHistory]{};
    int currentFit = 0;
    int64_t segmentsStarted = 0;
    bool breakPending = true;
    ClockBreakCause pendingCause = ClockBreakCause::PortAway;
    int64_t pendingSkippedFrames = -1;
    // The rate a new segment keeps until it has measured its own.
    bool rateMeasured = false;
    double keptPeriodNs = kNominalFramePeriodNs;
    double keptPeriodUncertaintyNs = kNominalFramePeriodNs * kRateTolerance;

    bool anyRead = false;
    int64_t lastReadNs = 0;
    int64_t lastFrames = 0;
    int64_t lastFramesMovedNs = 0;
    int64_t utcOffsetNs = 0;
    int64_t clockSteps = 0;

    // A stall being settled: when its backlog began to be read, and the reads since.
    struct Stall {
        bool active = false;
        bool backlogRead = false;
        int64_t resumeNs = 0;
        int64_t backlogReadNs = 0;
        int64_t settledFrames = 0;
        int held = 0;
        ClockObservation observations[kStallHeldObservations]{};
    };
    Stall stall;
    int64_t overrunFrames = 0;
};
