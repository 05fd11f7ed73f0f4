#include "platform/clock_sync.h"

#include <sys/timex.h>

ClockSync ReadClockSync() {
    timex state{};  // modes 0: nothing is set, the state is only read
    const int result = adjtimex(&state);
    if (result < 0) {
        return ClockSync::Unknown;
    }
    return result == TIME_ERROR || (state.status & STA_UNSYNC) != 0 ? ClockSync::Unsynchronized
                                                                      : ClockSync::Synchronized;
}
