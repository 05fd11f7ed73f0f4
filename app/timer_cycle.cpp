#include "app/timer_cycle.h"

#include <algorithm>
#include <cassert>

#include "archive/archive_feed.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/sample_clock_view.h"
#include "health/sample_times.h"
#include "health/stream_health.h"
#include "output/output_transfer.h"
#include "serial/ring_room.h"

namespace {

bool TransferTick() {
    if (isRunning == 0 || settings.handOff == 0) {
        // What the ring overwrites while the user has stopped the transfer (or a station that
        // only archives has switched the hand-off off) is given up on purpose.
        NoteTransferStopped();
        return false;
    }
    ++tickCount;
    ServiceOutputFile(CurrentSampleClockView());
    return true;
}

// The oldest sample a sink that is on has still to take: the reader puts no more into the ring
// than fits ahead of it.
int64_t SlowestSinkCursor() {
    int64_t slowest = decimatingBuffer.GetTotalSampleCount();
    int64_t archived = 0;
    if (ArchiveCursor(archived)) slowest = std::min(slowest, archived);
    if (isRunning != 0 && settings.handOff != 0) slowest = std::min(slowest, outputCursor);
    return slowest;
}

}  // namespace

bool RunOutputTick() {
    // The frames keep arriving while the transfer is stopped: the rate is measured all the same.
    ObserveStreamHealth();
    // While a stall of the machine settles, the samples whose time it may still move wait; but
    // never so many that the reader's next step could not follow without overwriting them (a
    // source that held a backlog of its own sends more than the ring holds): the oldest then go
    // as they are dated now.
    const int64_t holdRoom = decimatingBuffer.GetBufferSizeInSamples() - RingStepSamples();
    decimatingBuffer.HoldBackFrom(std::max(SettledOutputSamples(), decimatingBuffer.GetTotalSampleCount() - holdRoom));
    // The archive keeps its own cursor: the Run button and the hand-off do not hold it.
    ServiceArchive();
    const bool transferred = TransferTick();
    NoteSinksReached(SlowestSinkCursor());
    // Every sample made is written, lost with a cause, off, or still on its way, in each sink.
    assert(HandOffBooksBalance());
    assert(ArchiveBooksBalance());
    return transferred;
}

const char* NextRunCaption(CaptionState& state, int32_t running) {
    if (state.shownRunState == running) {
        return nullptr;
    }
    state.shownRunState = running;
    return running != 0 ? "Stop" : "Run";
}

CaptionFlash NextCaptionFlash(CaptionState& state, StatusCode status) {
    ++state.allTicks;
    if ((state.allTicks & 15) != 0) {
        return CaptionFlash::Keep;
    }
    // A consumer that is merely slow, and news of an earlier run's file, are no faults to flash for.
    if (status != 0 && status != ERR_OUTPUT_NOT_CONSUMED && status != STATUS_LEFTOVER_RECOVERED) {
        state.isFlashing = true;
        return CaptionFlash::Toggle;
    }
    if (state.isFlashing) {
        state.isFlashing = false;
        return CaptionFlash::Restore;
    }
    return CaptionFlash::Keep;
}
