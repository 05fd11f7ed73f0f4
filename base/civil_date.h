#pragma once

#include <cstdint>

// Dates of the proleptic Gregorian calendar as days since 1970-01-01, and back: the civil
// calendar algorithms of H. Hinnant, by 400-year eras that begin on March 1st, exact for every
// year. Time stamps and recordings' dates are written from them, without the C library's
// time zone.

struct CivilDate {
    int64_t year;
    int64_t month;  // 1 to 12
    int64_t day;    // 1 to 31
};

int64_t DaysFromCivil(const CivilDate& date);
CivilDate CivilFromDays(int64_t days);

// The quotient rounded towards minus infinity: the day of an instant before 1970 is the one
// before, not the one after.
inline int64_t FloorDivide(int64_t value, int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}
