/*
 * Checks CSoundDecimatingBuffer from a single thread: its state before Init and after a good or
 * failed one, storing in pass-through and complex mode, and reading through a cursor the caller
 * owns. FilledRing prepares a two-channel ring, Pattern gives each component a value that names
 * its position, and ExpectSamples compares what was read against it. The replaced array operators
 * count the ring's allocations, which shows when Init keeps its storage.
 */
#include "dsp/sound_decimating_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// Counts the ring allocations (the buffer allocates its ring with nothrow new[]), so that the
// tests can tell whether Init kept the storage in place.
namespace {
// Only nothrow new[] is counted; the vectors and make_unique objects in these tests use plain new
// and leave it alone.
int ringAllocations = 0;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++ringAllocations;
    // malloc(0) may return null, which would look like a failed allocation, so one byte is asked
    // for instead.
    return std::malloc(size == 0 ? 1 : size);
}

// Memory from the operator above comes from malloc and has to go back through free. The sized form
// is replaced as well, because the compiler may call either.
void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    std::free(pointer);
}

namespace {

// Pass-through input whose every component says which sample and which component it is.
double Pattern(int64_t sample, int32_t component) {
    // Four numbers are set aside for each sample, so components 0 to 3 never share a value with
    // another sample: sample 13, component 1 gives 53.
    return static_cast<double>(sample * 4 + component);
}

// Values are interleaved by channel: two samples of two channels from sample 100 on give 400, 401,
// 404, 405.
std::vector<double> PatternSamples(int64_t first, int32_t count, int32_t channels) {
    std::vector<double> samples;
    for (int64_t n = first; n < first + count; ++n) {
        for (int32_t c = 0; c < channels; ++c)
            samples.push_back(Pattern(n, c));
    }
    return samples;
}

// A ring of `capacity` samples of two channels, pass-through, already holding `count` samples.
std::unique_ptr<CSoundDecimatingBuffer> FilledRing(int32_t capacity, int32_t count) {
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    // EXPECT and not ASSERT, because ASSERT can only stand in a function that returns void.
    EXPECT_TRUE(buffer->Init(capacity, 2500.0, 1, 0.0, false, 2));
    if (count > 0) {
        const std::vector<double> samples = PatternSamples(0, count, 2);
        // The samples go in as one call even when count exceeds capacity; the ring then holds only
        // the last ones.
        EXPECT_EQ(buffer->EnterSamples(samples.data(), count), 1);
    }
    return buffer;
}

void ExpectSamples(const double* data, int64_t first, int32_t count, int32_t channels) {
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t c = 0; c < channels; ++c) {
            // ASSERT leaves this helper at the first wrong value, but the calling test goes on.
            ASSERT_EQ(data[k * channels + c], Pattern(first + k, c))
                << "sample " << first + k << " component " << c;
        }
    }
}

TEST(BufferLifecycleTest, UnconfiguredBufferRefusesEverything) {
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    int64_t cursor = 5;
    double destination[4] = {};
    EXPECT_EQ(buffer->ReadSamples(1, cursor, destination), -1);
    // Before Init the cursor is left alone, unlike the reset to the sample count that later tests
    // expect together with -1.
    EXPECT_EQ(cursor, 5);
    EXPECT_EQ(buffer->GetSamplesAvailable(0), 0);
    EXPECT_EQ(buffer->GetBufferSizeInSamples(), 0);
    EXPECT_EQ(buffer->GetComponentsPerSample(), 0);
    EXPECT_EQ(buffer->GetTotalSampleCount(), 0);
    EXPECT_EQ(buffer->EnterSamples(destination, 1), 0);
    EXPECT_EQ(buffer->GetTotalSampleCount(), 0);
}

TEST(BufferLifecycleTest, InitSizesTheRingByMode) {
    struct Case {
        bool complexMode;
        int32_t channels;
        int32_t components;
    } cases[] = {{false, 2, 2}, {true, 2, 4}, {false, 1, 1}, {true, 1, 2}, {false, 0, 1}, {false, 7, 2}};
    // A sample has one component per channel, and twice that in complex mode. Channel counts
    // outside 1 to 2 are brought to the nearer limit: 0 works as 1 and 7 as 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        auto buffer = std::make_unique<CSoundDecimatingBuffer>();
        EXPECT_TRUE(buffer->Init(4096, 2500.0, 1, c.complexMode ? 100.0 : 0.0, c.complexMode, c.channels));
        EXPECT_EQ(buffer->GetBufferSizeInSamples(), 4096);
        EXPECT_EQ(buffer->GetComponentsPerSample(), c.components);
        EXPECT_EQ(buffer->GetTotalSampleCount(), 0);
    }
}

TEST(BufferLifecycleTest, InitKeepsStorageOfTheSameLengthAndRestartsTheCount) {
    struct Case {
        int32_t secondSize;
        int expectedAllocations;
    } cases[] = {{4096, 0}, {2048, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondSize);
        auto buffer = FilledRing(4096, 10);
        // Taken after FilledRing, so the first allocation stays out of the difference: the same
        // length gives 0, another length 1.
        const int before = ringAllocations;
        EXPECT_TRUE(buffer->Init(c.secondSize, 2500.0, 1, 0.0, false, 2));
        EXPECT_EQ(ringAllocations - before, c.expectedAllocations);
        EXPECT_EQ(buffer->GetTotalSampleCount(), 0);
        EXPECT_EQ(buffer->GetSamplesMadeBefore(), 10) << "the launch before made 10";
        EXPECT_EQ(buffer->GetBufferSizeInSamples(), c.secondSize);
    }
}

TEST(BufferLifecycleTest, UnusableSizeLeavesNoStorage) {
    // At four doubles per sample, 1 << 30 samples would need 32 GiB. The failed Init also gives up
    // the earlier ring with its 3 samples.
    for (int32_t size : {0, -5, 1 << 30}) {
        SCOPED_TRACE(size);
        auto buffer = FilledRing(16, 3);
        EXPECT_FALSE(buffer->Init(size, 2500.0, 1, 0.0, true, 2));
        EXPECT_EQ(buffer->GetBufferSizeInSamples(), 0);
        const double samples[2] = {1.0, 2.0};
        EXPECT_EQ(buffer->EnterSamples(samples, 1), 0);
        int64_t cursor = 0;
        double destination[4];
        // The count is 0 here. A cursor at 0 is level with it and gets nothing, while the cursor
        // at 3 lies ahead, so it is set back to 0 and -1 is returned.
        EXPECT_EQ(buffer->ReadSamples(4, cursor, destination), 0);
        cursor = 3;
        EXPECT_EQ(buffer->ReadSamples(4, cursor, destination), -1);
        EXPECT_EQ(cursor, 0);
    }
}

TEST(PassThroughTest, StoresEveryComponentAndCountsSamples) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        auto buffer = std::make_unique<CSoundDecimatingBuffer>();
        ASSERT_TRUE(buffer->Init(64, 2500.0, 1, 0.0, false, channels));
        const std::vector<double> samples = PatternSamples(0, 5, channels);
        EXPECT_EQ(buffer->EnterSamples(samples.data(), 5), 1);
        EXPECT_EQ(buffer->GetTotalSampleCount(), 5);
        // The spare room is filled with -1, a value Pattern does not give for these samples, so a
        // copy running past the five stored ones would show.
        std::vector<double> out(static_cast<size_t>(5 * channels + 2), -1.0);
        int64_t cursor = 0;
        EXPECT_EQ(buffer->ReadSamples(10, cursor, out.data()), 5);
        ExpectSamples(out.data(), 0, 5, channels);
        EXPECT_EQ(out[static_cast<size_t>(5 * channels)], -1.0);
    }
}

TEST(PassThroughTest, RefusesEmptyInput) {
    auto buffer = FilledRing(16, 0);
    const double samples[2] = {1.0, 2.0};
    EXPECT_EQ(buffer->EnterSamples(samples, 0), 0);
    EXPECT_EQ(buffer->EnterSamples(samples, -3), 0);
    EXPECT_EQ(buffer->GetTotalSampleCount(), 0);
}

TEST(PassThroughTest, CallLargerThanTheRingKeepsTheNewest) {
    auto buffer = FilledRing(8, 21);
    std::vector<double> out(16);
    int64_t cursor = 0;
    EXPECT_EQ(buffer->ReadSamples(8, cursor, out.data()), 8);
    // 21 samples in 8 places leave numbers 13 to 20, and the cursor at 0 is moved up to 13.
    ExpectSamples(out.data(), 13, 8, 2);
}

// The available figure is count minus cursor, held between 0 and capacity. A cursor further back
// than the ring reaches starts at the oldest sample, count minus capacity. With 10000 samples in
// 4096 places, a cursor at 1000 has 4096 available, reads from 5904, and stands at 7952 after 2048
// samples.
struct ReadCase {
    const char* name;
    int32_t capacity;
    int32_t count;
    int64_t cursor;
    int32_t maxSamples;
    int32_t available;    // GetSamplesAvailable before the read
    int32_t result;       // ReadSamples
    int64_t firstSample;  // first sample copied
    int64_t cursorAfter;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadSamplesTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSamplesTest, AvailabilityResultDataAndCursor) {
    const ReadCase& c = GetParam();
    auto buffer = FilledRing(c.capacity, c.count);
    EXPECT_EQ(buffer->GetSamplesAvailable(c.cursor), c.available);
    std::vector<double> out(static_cast<size_t>(2 * c.maxSamples + 2), -1.0);
    int64_t cursor = c.cursor;
    // A result of -1 means the cursor lay ahead of the count and was set back to it; 0 means
    // nothing was copied. The cursor is put right even when maxSamples is 0: with 13 samples in 8
    // places it moves from 0 to 5.
    EXPECT_EQ(buffer->ReadSamples(c.maxSamples, cursor, out.data()), c.result);
    EXPECT_EQ(cursor, c.cursorAfter);
    if (c.result > 0) {
        ExpectSamples(out.data(), c.firstSample, c.result, 2);
        // The value right after the last copied sample must still be the filler.
        EXPECT_EQ(out[static_cast<size_t>(2 * c.result)], -1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSamplesTest,
    ::testing::Values(ReadCase{"LappedReaderCatchesUp", 4096, 10000, 1000, 2048, 4096, 2048, 5904, 7952},
                      ReadCase{"CursorAheadIsReset", 4096, 100, 150, 10, 0, -1, 0, 100},
                      ReadCase{"CursorAtCountGetsNothing", 4096, 100, 100, 10, 0, 0, 0, 100},
                      ReadCase{"ReadWrapsPastRingEnd", 8, 13, 6, 5, 7, 5, 6, 11},
                      ReadCase{"ReadLimitedByNewSamples", 8, 13, 10, 5, 3, 3, 10, 13},
                      ReadCase{"ZeroMaximumStillCatchesUp", 8, 13, 0, 0, 8, 0, 0, 5},
                      ReadCase{"ZeroMaximumStillResets", 8, 13, 20, 0, 0, -1, 0, 13}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReadSamplesTest, ResetCursorReadsOnAfterNewSamples) {
    auto buffer = FilledRing(4096, 100);
    int64_t cursor = 150;
    double out[8];
    // The -1 is given once: it puts the cursor at 100, so the next read is an ordinary empty one,
    // and samples 100 and 101 are delivered once they are stored.
    EXPECT_EQ(buffer->ReadSamples(4, cursor, out), -1);
    EXPECT_EQ(buffer->ReadSamples(4, cursor, out), 0);
    const std::vector<double> more = PatternSamples(100, 2, 2);
    ASSERT_EQ(buffer->EnterSamples(more.data(), 2), 1);
    EXPECT_EQ(buffer->ReadSamples(4, cursor, out), 2);
    ExpectSamples(out, 100, 2, 2);
    EXPECT_EQ(cursor, 102);
}

TEST(ReadSamplesTest, ComplexSamplesKeepComponentOrderAcrossTheWrap) {
    // Decimation 1 in complex mode at phase 0 with a 0 Hz oscillator: I = x, Q = 0.
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    ASSERT_TRUE(buffer->Init(4, 2500.0, 1, 0.0, true, 2));
    const std::vector<double> samples = PatternSamples(0, 6, 2);
    ASSERT_EQ(buffer->EnterSamples(samples.data(), 6), 1);
    double out[12];
    // Six samples in a ring of four leave numbers 2 to 5, so the three from 3 on are there without
    // catching up.
    int64_t cursor = 3;
    ASSERT_EQ(buffer->ReadSamples(3, cursor, out), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[4 * k + 0], Pattern(3 + k, 0));
        EXPECT_EQ(out[4 * k + 1], 0.0);
        EXPECT_EQ(out[4 * k + 2], Pattern(3 + k, 1));
        EXPECT_EQ(out[4 * k + 3], 0.0);
    }
}

}  // namespace
