/*
 * Pins down how recording names and rotation times follow from UTC nanoseconds since 1970.
 * RecordingBaseName turns a time into a name, and RecordingNameTime takes the time back out of a
 * data or meta file name, to the whole second. NextRotationBoundaryNs gives the time at which a
 * recording has to end. Cases before 1970 are included because integer division in C++ rounds
 * toward zero, not down.
 */
#include "archive/recording_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// 2026-12-17T16:23:10Z: 20804 days since 1970 (56 years with 14 leap days, then the 350 days
// of 2026 before 17 December), then 16 h 23 min 10 s.
constexpr int64_t k162310 = (int64_t{20804} * 86400 + 16 * 3600 + 23 * 60 + 10) * kSecond;

TEST(RecordingNames, NamedByTheUtcSecondOfTheFirstSample) {
    struct Case {
        const char* name;
        int64_t utcNs;
        const char* expected;
    };
    // For -1 ns a truncating division would give second 0 and the name of the epoch itself;
    // rounding down gives 23:59:59 of the day before. Day 19782 is 59 days after 1 January 2024,
    // hence 29 February.
    const Case cases[] = {
        {"OnTheSecond", k162310, "velmar-20261217T162310Z"},
        {"FractionRoundedDown", k162310 + 999'999'999, "velmar-20261217T162310Z"},
        {"TheEpoch", 0, "velmar-19700101T000000Z"},
        {"BeforeTheEpochRoundsDown", -1, "velmar-19691231T235959Z"},
        {"LeapDay", (int64_t{19782} * 86400 + 12 * 3600) * kSecond, "velmar-20240229T120000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordingBaseName(c.utcNs), c.expected);
    }
    // A later recording of the same second has its number.
    EXPECT_EQ(RecordingBaseName(k162310, 1), "velmar-20261217T162310Z");
    // Number 1 adds no suffix, so the first one seen in a name is -2.
    EXPECT_EQ(RecordingBaseName(k162310, 2), "velmar-20261217T162310Z-2");
    EXPECT_EQ(RecordingBaseName(k162310, 42), "velmar-20261217T162310Z-42");
}

TEST(RecordingNames, ReadBackFromEitherFileOnly) {
    struct Case {
        const char* fileName;
        bool ours;
        int64_t utcNs;
    };
    const Case cases[] = {
        {"velmar-20261217T162310Z.sigmf-data", true, k162310},
        {"velmar-20261217T162310Z.sigmf-meta", true, k162310},
        {"velmar-20261217T162310Z-2.sigmf-data", true, k162310},
        {"velmar-20261217T162310Z-17.sigmf-meta", true, k162310},
        {"velmar-20261217T162310Z-0.sigmf-meta", false, 0},
        {"velmar-20261217T162310Z-.sigmf-meta", false, 0},
        {"velmar-20261217T162310Z-2x.sigmf-meta", false, 0},
        {"velmar-20261217T162310Z.sigmf-meta.new", false, 0},
        {"velmar-20261217T162310Z", false, 0},
        {"velmar-20261217T162310.sigmf-meta", false, 0},
        {"velmar-20261317T162310Z.sigmf-meta", false, 0},  // no 13th month
        {"velmar-2026121xT162310Z.sigmf-data", false, 0},
        {"other-20261217T162310Z.sigmf-data", false, 0},
        {"audio.sigmf-meta", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto time = RecordingNameTime(c.fileName);
        // Must be an ASSERT: it ends the test before an empty optional could be dereferenced
        // below. For refused names utcNs is not looked at.
        ASSERT_EQ(time.has_value(), c.ours);
        if (c.ours) {
            EXPECT_EQ(*time, c.utcNs);
        }
    }
}

TEST(RecordingNames, RecordingsEndAtTheNextMultipleOfTheRotation) {
    struct Case {
        const char* name;
        int64_t startNs;
        int32_t rotateSeconds;
        int64_t expectedNs;
    };
    const int64_t hour17 = k162310 + (36 * 60 + 50) * kSecond;  // 17:00:00
    // Boundaries are counted from the epoch, not from the start: with 10 seconds, 16:23:13 ends at
    // 16:23:20. The result is strictly later than the start, so a start on the boundary gets a
    // full period and not an empty recording. From -0.5 s the next multiple is 0; a quotient
    // truncated to 0 and raised by one would give 10 s.
    const Case cases[] = {
        {"MidHourToTheHour", k162310, 3600, hour17},
        {"OnTheBoundaryRunsAWholePeriod", hour17, 3600, hour17 + 3600 * kSecond},
        {"JustBeforeTheBoundary", hour17 - 1, 3600, hour17},
        {"TenSeconds", k162310 + 3 * kSecond, 10, k162310 + 10 * kSecond},
        {"ADay", k162310, 86400, (int64_t{20805} * 86400) * kSecond},
        {"BeforeTheEpoch", -kSecond / 2, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextRotationBoundaryNs(c.startNs, c.rotateSeconds), c.expectedNs);
    }
}

}  // namespace
