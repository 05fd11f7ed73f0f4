#include "health/timestamp_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

#include "platform/local_time.h"

namespace {

struct StampCase {
    const char* name;
    LocalTime time;
    const char* expected;
};

void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.name;
}

const StampCase kStampCases[] = {
    {"CentralEuropeInWinter", {2026, 12, 17, 12, 34, 56, 789, 60}, "2026-12-17T12:34:56.789+01:00"},
    {"Utc", {2026, 1, 2, 3, 4, 5, 6, 0}, "2026-01-02T03:04:05.006+00:00"},
    {"NewYork", {2026, 7, 1, 23, 59, 59, 999, -240}, "2026-07-01T23:59:59.999-04:00"},
    {"India", {2026, 3, 5, 0, 0, 0, 0, 330}, "2026-03-05T00:00:00.000+05:30"},
    {"Newfoundland", {2026, 11, 30, 8, 15, 0, 100, -210}, "2026-11-30T08:15:00.100-03:30"},
    // Less than an hour west of UTC: the sign still shows.
    {"HalfAnHourWest", {2026, 6, 15, 10, 0, 0, 0, -30}, "2026-06-15T10:00:00.000-00:30"},
    {"ChathamIslands", {2026, 12, 31, 23, 45, 0, 50, 825}, "2026-12-31T23:45:00.050+13:45"},
};

class Timestamp : public testing::TestWithParam<StampCase> {};

TEST_P(Timestamp, IsIsoLocalTimeWithMillisecondsAndOffset) {
    char text[kTimestampTextSize];
    FormatTimestamp(GetParam().time, text);
    EXPECT_EQ(std::string(text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Health, Timestamp, testing::ValuesIn(kStampCases),
                         [](const testing::TestParamInfo<StampCase>& info) { return info.param.name; });

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The local time less its offset is UTC: it must name the instant the C library's clock names.
void ExpectTheCurrentInstant(const LocalTime& local) {
    EXPECT_GE(local.month, 1);
    EXPECT_LE(local.month, 12);
    EXPECT_GE(local.day, 1);
    EXPECT_LE(local.day, 31);
    EXPECT_LT(local.hour, 24);
    EXPECT_LT(local.minute, 60);
    EXPECT_LE(local.second, 60);
    EXPECT_LT(local.millisecond, 1000);
    EXPECT_LE(local.utcOffsetMinutes, 14 * 60);
    EXPECT_GE(local.utcOffsetMinutes, -12 * 60);
    const int64_t seconds = DaysSinceEpoch(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                            local.minute * 60 + local.second - int64_t{local.utcOffsetMinutes} * 60;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(seconds, now);
    EXPECT_GE(seconds, now - 5) << "the local time and its offset do not name the present";
}

TEST(LocalClock, NamesThePresentInstant) {
    ExpectTheCurrentInstant(ReadLocalTime());
}

#ifndef _WIN32
// A zone rule set through TZ: the offset's value and its sign come from the zone, east and west.
TEST(LocalClock, OffsetFollowsTheTimeZone) {
    const char* saved = std::getenv("TZ");
    const std::string restore = saved != nullptr ? saved : "";
    struct Zone {
        const char* rule;  // POSIX TZ: the offset is given west-positive
        int32_t minutes;
    };
    for (const Zone zone : {Zone{"XST-01", 60}, Zone{"XST+03:30", -210}, Zone{"XST+00:30", -30},
                            Zone{"UTC0", 0}, Zone{"XST-05:45", 345}}) {
        setenv("TZ", zone.rule, 1);
        tzset();
        const LocalTime local = ReadLocalTime();
        EXPECT_EQ(local.utcOffsetMinutes, zone.minutes) << zone.rule;
        ExpectTheCurrentInstant(local);
    }
    if (saved != nullptr) {
        setenv("TZ", restore.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
#endif

}  // namespace

namespace {

struct UtcCase {
    int64_t utcNs;
    const char* expected;
};

// Worked from the calendar: 1 Jan 1970 is day 0; 2026-12-17 is day 20804 (56 years with 14
// leap days, then 350 days into 2026); 2000-02-29 is day 11016; the last millisecond of 1999.
TEST(UtcTimestamp, IsIsoUtcWithMillisecondsTruncated) {
    const UtcCase cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {20804LL * 86400 * 1000000000 + 73865123999999LL, "2026-12-17T20:31:05.123Z"},
        {11016LL * 86400 * 1000000000 + 43200000000000LL, "2000-02-29T12:00:00.000Z"},
        {946684799999000000LL, "1999-12-31T23:59:59.999Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const UtcCase& c : cases) {
        char text[kTimestampTextSize];
        FormatUtcTimestamp(c.utcNs, text);
        EXPECT_EQ(std::string(text), c.expected) << c.utcNs;
    }
}

}  // namespace
