#include "app/capture_end.h"

#include <cassert>

#include "archive/archive_feed.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/sample_clock_view.h"
#include "output/output_transfer.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

void FinishCapture() {
    static bool finished = false;
    if (finished) {
        return;
    }
    finished = true;
    // A reader that the stop could not keep out of the decoder (ended by force, or left
    // running, inside it) may have stopped there or while holding the buffer's lock: then
    // neither is touched again. One blocked elsewhere, as in a port's open, is shut out.
    if (StopSerialThread() == 0) {
        return;
    }
    FlushStagedSamples();
    // Nothing comes any more that could settle a stall: what the ring holds is written.
    decimatingBuffer.HoldBackFrom(CSoundDecimatingBuffer::kNoReadLimit);
    FinishOutputFile(CurrentSampleClockView());
    FinishArchive();
    assert(HandOffBooksBalance());
    assert(ArchiveBooksBalance());
}
