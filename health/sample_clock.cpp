#include "health/sample_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every estimate is at least this uncertain: the clocks' reads themselves.
constexpr double kFloorNs = 50'000.0;
// An envelope needs this many observations; the slope it finds is believed only this close to
// the nominal rate.
constexpr int kEnvelopePoints = 8;
constexpr double kSlopeLimit = 2.5 * kRateTolerance;
// The envelope's looseness is measured in this many stretches of the window.
constexpr int kLooseBins = 4;

double Cross(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

}  // namespace

void SampleClock::Reset() {
    first = 0;
    count = 0;
    hullSize = 0;
    frameTotal = 0;
    fitCurrent = false;
    for (Fit& fit : fits)
        fit = Fit{};
    currentFit = 0;
    segmentsStarted = 0;
    breakPending = true;
    pendingCause = ClockBreakCause::PortAway;
    pendingSkippedFrames = -1;
    rateMeasured = false;
    keptPeriodNs = kNominalFramePeriodNs;
    keptPeriodUncertaintyNs = kNominalFramePeriodNs * kRateTolerance;
    anyRead = false;
    lastReadNs = 0;
    lastFrames = 0;
    lastFramesMovedNs = 0;
    utcOffsetNs = 0;
    clockSteps = 0;
    stall = Stall{};
    overrunFrames = 0;
}

int64_t SampleClock::Observe(const ClockObservation& observation) {
    return ObserveAt(observation, false);
}

int64_t SampleClock::ObserveBacklogRead(const ClockObservation& observation) {
    return ObserveAt(observation, true);
}

int64_t SampleClock::ObserveAt(const ClockObservation& observation, bool backlogRead) {
    int64_t step = 0;
    const int64_t offset = observation.utcNs - observation.monotonicNs;
    if (anyRead) {
        const int64_t moved = offset - utcOffsetNs;
        if (moved > kClockStepNs || moved < -kClockStepNs) {
            step = moved;
            ++clockSteps;
        }
    }
    utcOffsetNs = offset;
    if (!stall.active) {
        Take(observation, anyRead ? observation.monotonicNs - lastReadNs : kArrivalGapNs);
        return step;
    }
    // A backlog never told read (the port went meanwhile) counts as read after a while.
    if (!stall.backlogRead && observation.monotonicNs - stall.resumeNs > kStallBacklogLimitNs) backlogRead = true;
    if (backlogRead && !stall.backlogRead) {
        stall.backlogRead = true;
        stall.backlogReadNs = observation.monotonicNs;
    }
    // Reads of the backlog arrived late by the stall: they tell nothing of the schedule.
    if (stall.backlogRead && stall.held < kStallHeldObservations) stall.observations[stall.held++] = observation;
    if (stall.backlogRead && observation.monotonicNs - stall.backlogReadNs >= kStallSettleNs) SettleStall();
    return step;
}

void SampleClock::Take(const ClockObservation& observation, int64_t sinceRead) {
    const bool framesMoved = observation.frames > lastFrames;
    if (framesMoved) {
        if (lastFrames > 0 && observation.monotonicNs - lastFramesMovedNs > kArrivalGapNs)
            BreakSegment(ClockBreakCause::SilentLine);
        if (breakPending) StartSegment(lastFrames);
        Keep(Point{observation.frames - 1, observation.monotonicNs,
                   sinceRead < kArrivalGapNs ? sinceRead : kArrivalGapNs});
        lastFrames = observation.frames;
        lastFramesMovedNs = observation.monotonicNs;
    }
    lastReadNs = observation.monotonicNs;
    anyRead = true;
}

// Frames complete at a monotonic time by the current segment's line.
double SampleClock::ExpectedFrames(int64_t monotonicNs) const {
    const Fit& fit = fits[currentFit];
    return static_cast<double>(fit.lineFrame) + static_cast<double>(monotonicNs - fit.lineNs) / fit.periodNs + 1.0;
}

void SampleClock::NoteStall(int64_t resumeNs, int64_t settledFrames) {
    if (stall.active) {
        // Stalled again before the first one settled: the backlog is read anew.
        stall.backlogRead = false;
        stall.held = 0;
        return;
    }
    Refit();
    if (breakPending || !fits[currentFit].valid) {
        // No line to carry on yet: the frames after the stall start a segment of their own.
        BreakSegment(ClockBreakCause::SilentLine);
        return;
    }
    stall = Stall{};
    stall.active = true;
    stall.resumeNs = resumeNs;
    stall.settledFrames = std::max(settledFrames, lastFrames);
}

// The least by which `reads` reads in a row trailed the line, averaged over the latest
// observations: even the earliest of a few reads finds its newest frame a little late.
double SampleClock::UsualTrail(int reads) const {
    constexpr int kGroups = 16;
    double total = 0.0;
    int groups = 0;
    for (int end = count; groups < kGroups && end - reads >= 0; end -= reads, ++groups) {
        double least = std::numeric_limits<double>::infinity();
        for (int i = end - reads; i < end; ++i)
            least = std::fmin(least, ExpectedFrames(At(i).ns) - static_cast<double>(At(i).frame + 1));
        total += least;
    }
    return groups > 0 ? total / groups : 0.0;
}

int64_t SampleClock::SettledFrames() const {
    return stall.active ? stall.settledFrames : std::numeric_limits<int64_t>::max();
}

// The line's own frames after the backlog are only ever late: by how many frames they trail
// the line carried on, beyond what the same number of reads trailed it by before the stall, is
// what the line dropped. The drop comes where the backlog it held ended. Less than the line's
// own uncertainty is no drop that can be told.
void SampleClock::SettleStall() {
    stall.active = false;
    if (stall.held == 0) return;
    double behind = std::numeric_limits<double>::infinity();
    for (int i = 0; i < stall.held; ++i) {
        const ClockObservation& read = stall.observations[i];
        behind = std::fmin(behind, ExpectedFrames(read.monotonicNs) - static_cast<double>(read.frames));
    }
    const Fit& fit = fits[currentFit];
    const ClockObservation& lastRead = stall.observations[stall.held - 1];
    const double uncertaintyFrames =
        static_cast<double>(TimeOnFit(fit, ExpectedFrames(lastRead.monotonicNs)).uncertaintyNs) / fit.periodNs;
    const double excess = behind - UsualTrail(stall.held);
    const int64_t dropped = std::llround(excess);
    if (dropped >= 1 && excess > uncertaintyFrames + 1.0) {
        // The frames read with the backlog that came in while it was being read follow the drop.
        const ClockObservation& backlog = stall.observations[0];
        const int64_t cameWhileRead =
            static_cast<int64_t>(static_cast<double>(backlog.monotonicNs - stall.resumeNs) / fit.periodNs);
        const int64_t at = std::max({backlog.frames - cameWhileRead, lastFrames, fits[currentFit].firstFrame});
        overrunFrames += dropped;
        BreakSegmentAt(at, ClockBreakCause::LineOverrun, dropped);
    }
    // The line's silence ended with the first read that counts, not with the stall.
    lastFramesMovedNs = stall.observations[0].monotonicNs;
    for (int i = 0; i < stall.held; ++i) {
        Take(stall.observations[i], i == 0 ? kArrivalGapNs
                                           : stall.observations[i].monotonicNs -
                                                 stall.observations[i - 1].monotonicNs);
    }
}

void SampleClock::BreakSegment(ClockBreakCause cause, int64_t skippedFrames) {
    // A port opened again starts afresh: a stall before it has nothing left to settle.
    if (cause == ClockBreakCause::PortAway) stall.active = false;
    // Two causes before the same frame: the first one seen names the break, the frames known
    // lost add up.
    if (!breakPending) {
        pendingCause = cause;
        pendingSkippedFrames = -1;
    }
    if (skippedFrames >= 0) pendingSkippedFrames = std::max<int64_t>(pendingSkippedFrames, 0) + skippedFrames;
    breakPending = true;
}

void SampleClock::BreakSegmentAt(int64_t firstFrame, ClockBreakCause cause, int64_t lostFrames) {
    // A break still waiting for an observation begins where the frames after the latest one do.
    if (breakPending) StartSegment(lastFrames);
    BreakSegment(cause, lostFrames);
    StartSegment(firstFrame);
}

void SampleClock::StartSegment(int64_t firstFrame) {
    breakPending = false;
    // A segment that no read ended in still holds frames when the new one starts after its first:
    // it is kept, so that its break stays in the record. One that holds none is replaced.
    const bool holdsFrames = segmentsStarted > 0 && fits[currentFit].firstFrame < firstFrame;
    if (count > 0 || holdsFrames) {
        Refit();
        const Fit& closing = fits[currentFit];
        if (closing.ownRate) {
            rateMeasured = true;
            keptPeriodNs = closing.periodNs;
            keptPeriodUncertaintyNs = closing.periodUncertaintyNs;
        }
        currentFit = (currentFit + 1) % kClockSegmentHistory;
        ++segmentsStarted;
    } else if (segmentsStarted == 0) {
        segmentsStarted = 1;
    }
    fits[currentFit] = Fit{};
    fits[currentFit].firstFrame = firstFrame;
    fits[currentFit].cause = pendingCause;
    fits[currentFit].skippedFrames = pendingSkippedFrames;
    // Frames lost on the way, counted, leave the microcontroller's timeline as it was: the
    // observations so far go on into the new segment, moved back by the frames lost, so that its
    // line is the old one carried across the gap and goes on tightening.
    const bool carryOn = (pendingCause == ClockBreakCause::BytesSkipped || pendingCause == ClockBreakCause::LineOverrun) &&
                         pendingSkippedFrames >= 0;
    if (carryOn) {
        // Moved alike, the observations keep their hull.
        for (int i = 0; i < count; ++i)
            points[(first + i) % kClockObservationCapacity].frame -= pendingSkippedFrames;
        frameTotal -= pendingSkippedFrames * count;
    } else {
        first = 0;
        count = 0;
        hullSize = 0;
        frameTotal = 0;
    }
    pendingCause = ClockBreakCause::PortAway;
    pendingSkippedFrames = -1;
    if (carryOn) {
        fitCurrent = false;
        Refit();
    }
}

void SampleClock::Keep(const Point& point) {
    while (count > 0 && point.ns - At(0).ns > kClockWindowNs)
        DropOldest();
    if (count == kClockObservationCapacity) DropOldest();
    points[(first + count) % kClockObservationCapacity] = point;
    ++count;
    frameTotal += point.frame;
    ExtendHull(count - 1, hull, hullSize);
    fitCurrent = false;
}

// The hull is built as a monotone chain over the observations in order, each one popping the
// vertices it shows not to be convex. Cross products of differences between whole numbers are
// exact whatever the origin, so the hull kept across ticks is the one a chain over the current
// observations would build.
bool SampleClock::Convex(int a, int b, int c) const {
    const Point& pa = At(a);
    const Point& pb = At(b);
    const Point& pc = At(c);
    return Cross(0.0, 0.0, static_cast<double>(pb.frame - pa.frame), static_cast<double>(pb.ns - pa.ns),
                 static_cast<double>(pc.frame - pa.frame), static_cast<double>(pc.ns - pa.ns)) > 0.0;
}

void SampleClock::ExtendHull(int index, int* chain, int& size) const {
    while (size >= 2 && !Convex(chain[size - 2], chain[size - 1], index))
        --size;
    chain[size++] = index;
}

// The oldest observation, always the hull's first vertex, leaves. Every later vertex stays one
// (a subset keeps the extreme points it contains); only the stretch up to the second vertex
// is chained again.
void SampleClock::DropOldest() {
    first = (first + 1) % kClockObservationCapacity;
    --count;
    frameTotal -= points[(first + kClockObservationCapacity - 1) % kClockObservationCapacity].frame;
    if (hullSize <= 1) {
        hullSize = 0;
        return;
    }
    const int second = hull[1] - 1;
    int size = 0;
    for (int index = 0; index <= second; ++index)
        ExtendHull(index, rechained, size);
    for (int vertex = 2; vertex < hullSize; ++vertex)
        rechained[size++] = hull[vertex] - 1;
    std::copy_n(rechained, size, hull);
    hullSize = size;
}

void SampleClock::Refit() {
    // A silent line adds no observation: the fit it has stands.
    if (count == 0 || fitCurrent) return;
    fitCurrent = true;
    const int64_t span = At(count - 1).ns - At(0).ns;
    const int64_t needed = rateMeasured ? kOwnRateSpanNs : kFirstRateSpanNs;
    if (count >= kEnvelopePoints && span >= needed && FitEnvelope()) return;
    FitKeptRate();
}

// The rate kept from before (or the nominal one), through the observation that lies lowest
// under it. That observation's delay is bounded by how long its frame could have waited for
// the read (since the read before it, plus the time it was held on the way); each other
// observation bounds it too, loosened by what the rate's error makes of the frames between.
void SampleClock::FitKeptRate() {
    const Point& base = At(0);
    int lowest = 0;
    double lowestResidual = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        const Point& point = At(i);
        const double residual = static_cast<double>(point.ns - base.ns) -
                                keptPeriodNs * static_cast<double>(point.frame - base.frame);
        if (residual < lowestResidual) {
            lowestResidual = residual;
            lowest = i;
        }
    }
    const Point& anchor = At(lowest);
    double bound = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        const Point& point = At(i);
        const double frames = std::fabs(static_cast<double>(point.frame - anchor.frame));
        bound = std::fmin(bound, static_cast<double>(point.sinceReadNs + kHeldOnTheWayNs) +
                                     keptPeriodUncertaintyNs * frames);
    }
    Fit& fit = fits[currentFit];
    fit.valid = true;
    fit.ownRate = false;
    fit.lineFrame = anchor.frame;
    fit.lineNs = anchor.ns;
    fit.periodNs = keptPeriodNs;
    fit.periodUncertaintyNs = keptPeriodUncertaintyNs;
    fit.anchorLow = static_cast<double>(anchor.frame);
    fit.anchorHigh = fit.anchorLow;
    fit.looseNs = bound + kFloorNs;
    fit.growthPerFrameNs = keptPeriodUncertaintyNs;
}

// The edge of the lower convex hull above the mean frame: of all lines below every
// observation, the one nearest to them on the whole (the sum of the gaps is least). The gap
// left in the emptiest stretch of the window says how loose the envelope still is: each end of
// the edge may be that far above the truth, and the error grows beyond the edge as the slope's.
bool SampleClock::FitEnvelope() {
    const Point& base = At(0);
    const auto x = [&](int i) { return static_cast<double>(At(i).frame - base.frame); };
    const auto y = [&](int i) { return static_cast<double>(At(i).ns - base.ns); };

    // The hull is kept up to date as observations come and go (Keep).
    if (hullSize < 2) return false;
    // Exact: the frames after the oldest add up to far less than 2^53.
    const double frameSum = static_cast<double>(frameTotal - base.frame * count);
    const double meanFrame = frameSum / count;
    int edge = 0;
    while (edge + 2 < hullSize && x(hull[edge + 1]) < meanFrame)
        ++edge;
    const int a = hull[edge];
    const int b = hull[edge + 1];
    const double length = x(b) - x(a);
    const double period = (y(b) - y(a)) / length;
    if (std::fabs(period - kNominalFramePeriodNs) > kNominalFramePeriodNs * kSlopeLimit) return false;

    double binLowest[kLooseBins];
    for (double& lowest : binLowest)
        lowest = std::numeric_limits<double>::infinity();
    const double width = x(count - 1);
    const double xa = x(a);
    const double ya = y(a);
    // The observations in the ring's order, in one run up to its wrap and one after it: this
    // pass goes over up to two minutes of reads on every tick.
    const int beforeWrap = std::min(count, kClockObservationCapacity - first);
    for (int i = 0; i < count; ++i) {
        const Point& point = points[i < beforeWrap ? first + i : i - beforeWrap];
        const double xi = static_cast<double>(point.frame - base.frame);
        const double gap = static_cast<double>(point.ns - base.ns) - (ya + period * (xi - xa));
        int bin = static_cast<int>(xi * kLooseBins / width);
        if (bin >= kLooseBins) bin = kLooseBins - 1;
        // No gap is a NaN: a plain comparison keeps what fmin would, without its call.
        if (gap < binLowest[bin]) binLowest[bin] = gap;
    }
    double loose = 0.0;
    for (const double lowest : binLowest) {
        if (std::isfinite(lowest)) loose = std::fmax(loose, lowest);
    }
    loose = 2.0 * loose + period + kFloorNs;

    Fit& fit = fits[currentFit];
    fit.valid = true;
    fit.ownRate = true;
    fit.lineFrame = At(a).frame;
    fit.lineNs = At(a).ns;
    fit.periodNs = period;
    fit.periodUncertaintyNs = loose / length;
    fit.anchorLow = static_cast<double>(At(a).frame);
    fit.anchorHigh = static_cast<double>(At(b).frame);
    fit.looseNs = loose;
    fit.growthPerFrameNs = loose / length;
    return true;
}

const SampleClock::Fit* SampleClock::FitOf(double frame) const {
    const int64_t kept = segmentsStarted < kClockSegmentHistory ? segmentsStarted : kClockSegmentHistory;
    const Fit* oldest = nullptr;
    for (int64_t back = 0; back < kept; ++back) {
        const Fit& fit = fits[(currentFit - back + kClockSegmentHistory) % kClockSegmentHistory];
        if (!fit.valid) continue;
        if (static_cast<double>(fit.firstFrame) <= frame) return &fit;
        oldest = &fit;
    }
    // Before the first segment (a filter's first outputs stand for times before the first
    // frame): the first segment's line reaches back.
    return segmentsStarted <= kClockSegmentHistory ? oldest : nullptr;
}

SampleTime SampleClock::TimeOfFrame(double frame) const {
    if (breakPending && frame >= static_cast<double>(lastFrames)) return SampleTime{};
    const Fit* fit = FitOf(frame);
    if (fit == nullptr) return SampleTime{};
    return TimeOnFit(*fit, frame);
}

SampleTime SampleClock::TimeOnFit(const Fit& fit, double frame) const {
    const double fromLine = frame - static_cast<double>(fit.lineFrame);
    const double beyond = frame < fit.anchorLow    ? fit.anchorLow - frame
                          : frame > fit.anchorHigh ? frame - fit.anchorHigh
                                                   : 0.0;
    SampleTime time;
    time.known = true;
    time.utcNs = fit.lineNs + std::llround(fromLine * fit.periodNs) + utcOffsetNs;
    time.uncertaintyNs = std::llround(fit.looseNs + fit.growthPerFrameNs * beyond);
    return time;
}

// The frames that went by unseen before segment `fitIndex`: the earlier segment's line carried
// on to the new segment's first frame gives the time it would have been taken without a gap;
// how far its true time lies beyond that, in frame periods, is how many the gap swallowed.
int64_t SampleClock::LostFramesBefore(int fitIndex) const {
    const Fit& fit = fits[fitIndex];
    if (fit.skippedFrames >= 0) return fit.skippedFrames;
    const Fit& before = fits[(fitIndex - 1 + kClockSegmentHistory) % kClockSegmentHistory];
    if (!fit.valid || !before.valid) return -1;
    const double frame = static_cast<double>(fit.firstFrame);
    const double gapNs = static_cast<double>(TimeOnFit(fit, frame).utcNs - TimeOnFit(before, frame).utcNs);
    return std::max<int64_t>(std::llround(gapNs / fit.periodNs), 0);
}

int SampleClock::BreaksBetween(int64_t afterFrame, int64_t uptoFrame, ClockBreak* out, int capacity) const {
    // The first kept segment began the clock (or its start was pushed out): only the ones
    // after it mark a break whose both sides are known.
    const int64_t kept = segmentsStarted < kClockSegmentHistory ? segmentsStarted : kClockSegmentHistory;
    int written = 0;
    for (int64_t back = kept - 2; back >= 0 && written < capacity; --back) {
        const int index = static_cast<int>((currentFit - back + kClockSegmentHistory) % kClockSegmentHistory);
        const Fit& fit = fits[index];
        if (fit.firstFrame <= afterFrame || fit.firstFrame > uptoFrame) continue;
        out[written++] = ClockBreak{fit.firstFrame, fit.cause, LostFramesBefore(index)};
    }
    return written;
}
