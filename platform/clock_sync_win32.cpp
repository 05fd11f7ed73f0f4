#include "platform/clock_sync.h"

// The time service's state is not read here: Windows keeps its clock while off.
ClockSync ReadClockSync() {
    return ClockSync::Unknown;
}
