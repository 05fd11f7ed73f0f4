/*
 * Splits a single clock reading into local fields, so seconds and milliseconds belong to the same
 * instant.
 */
#include "platform/local_time.h"

#include <ctime>

LocalTime ReadLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0; an offset of -18000 seconds becomes -300
    // minutes.
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec,
                     static_cast<int32_t>(now.tv_nsec / 1000000),
                     static_cast<int32_t>(local.tm_gmtoff / 60)};
}
