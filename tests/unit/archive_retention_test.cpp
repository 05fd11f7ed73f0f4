/*
 * Checks which stored recordings the archive's retention deletes, by age and by total size. The
 * first test asks RecordingEndNs when a recording ends, which is what the age limit goes by. The
 * other two fill a scratch folder with metadata and data files, run ApplyRetention with a fixed
 * present time, and compare the files left with a table. Times are nanoseconds built from kNow, so
 * no result depends on the machine's clock.
 */
#include "archive/archive_retention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/recording_names.h"
#include "scratch_directory.h"
#include "sigmf/sigmf_file.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// 64 bits are needed: a day is 86 400 000 000 000 ns, and kNow, 20804 of them, is about 1.8e18,
// still below the int64_t limit of about 9.2e18.
constexpr int64_t kDay = 86400 * kSecond;
// 2026-12-17T00:00:00Z.
constexpr int64_t kNow = int64_t{20804} * kDay;

// Makes metadata with a single capture, which stays undated when startNs is empty. The division to
// microseconds loses nothing here, since the tests pass whole seconds.
SigmfRecording Recording(std::optional<int64_t> startNs, bool open = false) {
    SigmfRecording recording;  // 2500 samples a second, 4 bytes each
    recording.recordingOpen = open;
    SigmfCapture capture;
    if (startNs) capture.utcMicroseconds = *startNs / 1000;
    recording.captures.push_back(capture);
    return recording;
}

TEST(ArchiveRetention, ARecordingEndsWithItsLastSample) {
    SigmfRecording twoSegments = Recording(kNow);
    SigmfCapture second;
    second.sampleStart = 2500;
    second.utcMicroseconds = (kNow + 100 * kSecond) / 1000;  // after a gap of 99 s
    twoSegments.captures.push_back(second);
    struct Case {
        const char* name;
        SigmfRecording recording;
        int64_t samples;
        // The time taken from the recording's name, which counts only when the capture has none.
        std::optional<int64_t> nameTime;
        std::optional<int64_t> expected;
    };
    // The end is the last capture's time plus the samples that follow its start. With two
    // segments, 7500 - 2500 = 5000 samples last 2 s, which added to kNow + 100 s gives kNow + 102
    // s. Counting all 7500 from the first capture would miss the gap.
    const Case cases[] = {
        {"OneSegment", Recording(kNow), 5000, std::nullopt, kNow + 2 * kSecond},
        {"FromTheLastSegment", twoSegments, 7500, std::nullopt, kNow + 102 * kSecond},
        {"UndatedFromTheName", Recording(std::nullopt), 2500, kNow - kDay, kNow - kDay + kSecond},
        {"NothingKnown", Recording(std::nullopt), 2500, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordingEndNs(c.recording, c.samples, c.nameTime), c.expected);
    }
}

TEST(ArchiveRetention, RecordingsThatEndedBeforeTheKeptDaysGoWithTheirData) {
    ScratchDirectory scratch;
    struct Stored {
        int64_t startNs;
        int64_t seconds;
        bool open;
        bool kept;
    };
    const Stored stored[] = {
        {kNow - 10 * kDay, 3600, false, false},
        {kNow - 7 * kDay - 2 * kSecond, 1, false, false},  // ended 1 s before the limit
        {kNow - 7 * kDay - kSecond, 2, false, true},       // ends 1 s after it
        {kNow - 8 * kDay, 2 * 86400, false, true},         // began before it, ended 6 days ago
        {kNow - 30 * kDay, 60, true, true},                // left open: recovery's, not ours
        {kNow - 2 * kDay, 3600, false, true},
    };
    for (const Stored& s : stored) {
        const std::string base = scratch.Path(RecordingBaseName(s.startNs));
        int32_t error = 0;
        ASSERT_TRUE(WriteSigmfMetadataFile(SigmfMetaPath(base), Recording(s.startNs, s.open),
                                           Durability::Volatile, error));
        // resize_file needs an existing file, so the comma expression first writes an empty one
        // and then yields its path. Resizing sets the length without a buffer of that size: two
        // days of samples are 1 728 000 000 bytes.
        std::filesystem::resize_file(
            (WriteWholeFile(SigmfDataPath(base), {}), SigmfDataPath(base)),
            static_cast<uintmax_t>(s.seconds * 2500 * 4));
    }
    // The limits are days, then bytes; a zero switches that limit off.
    const std::vector<std::string> lines = ApplyRetention(scratch.Path(""), RetentionLimits{7, 0}, kNow);
    EXPECT_EQ(lines.size(), 2u);
    for (const Stored& s : stored) {
        const std::string base = scratch.Path(RecordingBaseName(s.startNs));
        EXPECT_EQ(std::filesystem::exists(SigmfMetaPath(base)), s.kept) << base;
        EXPECT_EQ(std::filesystem::exists(SigmfDataPath(base)), s.kept) << base;
    }
    // Nothing goes for its age while the clock's dates are not trusted, nor what this run wrote.
    const std::string expired = RecordingBaseName(kNow - 9 * kDay);
    int32_t error = 0;
    ASSERT_TRUE(WriteSigmfMetadataFile(SigmfMetaPath(scratch.Path(expired)), Recording(kNow - 9 * kDay),
                                       Durability::Volatile, error));
    // Holds base names without the folder, unlike the paths used for the files.
    const std::set<std::string> thisRun{expired};
    // With a limit of one day all the closed recordings left are too old, so an empty result can
    // only come from the guard.
    EXPECT_TRUE(ApplyRetention(scratch.Path(""), RetentionLimits{1, 0}, kNow, RetentionGuard{false, nullptr}).empty());
    EXPECT_TRUE(ApplyRetention(scratch.Path(""), RetentionLimits{7, 0}, kNow, RetentionGuard{true, &thisRun}).empty());
    // The same call without a guard removes the recording, which shows that the guard alone held
    // it back. It has to come after the guarded calls, since it deletes what they look at.
    EXPECT_EQ(ApplyRetention(scratch.Path(""), RetentionLimits{7, 0}, kNow).size(), 1u);
    // /keep=0 keeps everything.
    EXPECT_TRUE(ApplyRetention(scratch.Path(""), RetentionLimits{}, kNow + 1000 * kDay).empty());
}

// Over the size limit, the oldest closed recordings go until the rest fit; an open one stays,
// and so does one whose metadata cannot be read.
TEST(ArchiveRetention, OverTheSizeLimitTheOldestGoFirst) {
    ScratchDirectory scratch;
    struct Stored {
        int64_t startNs;
        // Tells apart recordings that begin in the same second; the higher number counts as the
        // younger.
        int n;
        bool open;
        bool unreadable;
        bool kept;
    };
    const Stored stored[] = {
        {kNow - 5 * kDay, 1, true, false, true},    // oldest, but open
        {kNow - 4 * kDay, 1, false, true, true},    // unreadable
        {kNow - 3 * kDay, 1, false, false, false},  // the oldest that may go
        {kNow - 2 * kDay, 1, false, false, false},
        {kNow - 2 * kDay, 2, false, false, true},   // the same second's second: younger
        {kNow - 1 * kDay, 1, false, false, true},
    };
    constexpr int64_t kDataBytes = 100000;
    int64_t total = 0;
    for (const Stored& s : stored) {
        const std::string base = scratch.Path(RecordingBaseName(s.startNs, s.n));
        int32_t error = 0;
        ASSERT_TRUE(WriteSigmfMetadataFile(SigmfMetaPath(base), Recording(s.startNs, s.open),
                                           Durability::Volatile, error));
        // Replaces the valid metadata with a lone brace. This has to happen before the sizes are
        // added up below, because the file shrinks.
        if (s.unreadable) WriteWholeFile(SigmfMetaPath(base), std::vector<uint8_t>{'{'});
        WriteWholeFile(SigmfDataPath(base), std::vector<uint8_t>(kDataBytes));
        total += kDataBytes + static_cast<int64_t>(std::filesystem::file_size(SigmfMetaPath(base)));
    }
    // Room for all but one and a half recordings' data: two must go, past the older two that may not.
    const std::vector<std::string> lines =
        ApplyRetention(scratch.Path(""), RetentionLimits{0, total - 3 * kDataBytes / 2}, kNow);
    // The limit lies 150000 bytes below the total. One removal frees 100000 bytes and a small
    // metadata file, which is not enough; the second passes the mark, and the removal stops there.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("the archive is kept within"), std::string::npos) << lines[0];
    for (const Stored& s : stored) {
        const std::string base = scratch.Path(RecordingBaseName(s.startNs, s.n));
        EXPECT_EQ(std::filesystem::exists(SigmfMetaPath(base)), s.kept) << base;
        EXPECT_EQ(std::filesystem::exists(SigmfDataPath(base)), s.kept) << base;
    }
}

}  // namespace
