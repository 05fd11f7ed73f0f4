#include "app/capture_end.h"

#include "output/output_transfer.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

void FinishCapture() {
    static bool finished = false;
    if (finished) {
        return;
    }
    finished = true;
    // A reader that had to be ended by force may have stopped inside the decoder or while
    // holding the buffer's lock: then neither is touched again.
    if (StopSerialThread() == 0) {
        return;
    }
    FlushStagedSamples();
    FinishOutputFile();
}
