/*
 * Runs CSoundDecimatingBuffer with one writing and one reading thread and compares what is read
 * with the output of ReferenceDecimator for the same input. The writer does not wait for the
 * reader, so samples may be skipped, but one that is delivered must be right. The FlowCase rows
 * repeat this without decimation, with it, and in complex mode.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dsp/sound_decimating_buffer.h"
#include "tests/unit/reference_decimator.h"

namespace {

struct FlowCase {
    const char* name;
    int32_t decimation;
    bool complexMode;
};

// GoogleTest calls this to show a row by its name instead of its raw bytes.
void PrintTo(const FlowCase& c, std::ostream* out) {
    *out << c.name;
}

class BufferConcurrencyTest : public ::testing::TestWithParam<FlowCase> {};

// A writer thread enters a known input in decoder-sized chunks while this thread drains the
// ring through a cursor; every sample read must be exactly the one stored under its number
// (worked out beforehand, single-threaded, by the scalar reference).
TEST_P(BufferConcurrencyTest, ReaderSeesExactlyWhatWasStoredForEachSampleNumber) {
    const FlowCase& c = GetParam();
    constexpr int32_t kCapacity = 256;
    constexpr int32_t kChunk = 129;
    constexpr int32_t kInputSamples = kChunk * 1200;
    constexpr double kCenterFrequency = 300.0;

    std::vector<double> input(2 * static_cast<size_t>(kInputSamples));
    // Multiples of 8 are exact as doubles. A lap of the ring in pass-through is 512 values, no
    // multiple of 4093, so a value left over from the lap before would show as a mismatch.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<double>(i % 4093) * 8.0;
    ReferenceDecimator reference(c.decimation, 2, c.complexMode, 2500.0, kCenterFrequency);
    const std::vector<double> expected = reference.Enter(input.data(), kInputSamples);

    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    ASSERT_TRUE(buffer->Init(kCapacity, 2500.0, c.decimation, kCenterFrequency, c.complexMode, 2));
    const int64_t components = buffer->GetComponentsPerSample();
    const int64_t total = static_cast<int64_t>(expected.size()) / components;

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int32_t first = 0; first < kInputSamples; first += kChunk) {
            buffer->EnterSamples(&input[2 * static_cast<size_t>(first)], kChunk);
        }
        writerDone.store(true);
    });

    std::vector<double> destination(static_cast<size_t>(100 * components));
    int64_t cursor = 0;
    int64_t samplesRead = 0;
    int64_t lastCount = 0;
    int64_t mismatches = 0;
    bool drained = false;
    while (!drained) {
        // Read before the samples are. Read afterwards, it could turn true just after the writer
        // had added a last chunk behind an empty read, and the loop would end with samples unread.
        const bool finished = writerDone.load();
        const int64_t count = buffer->GetTotalSampleCount();
        EXPECT_GE(count, lastCount);
        lastCount = count;
        const int32_t taken = buffer->ReadSamples(100, cursor, destination.data());
        ASSERT_GE(taken, 0);
        // ReadSamples skips what was overwritten and then moves the cursor past what it copied, so
        // the number of the first sample is counted back from the new cursor.
        const int64_t first = cursor - taken;
        for (int64_t k = 0; k < taken * components; ++k) {
            if (destination[static_cast<size_t>(k)] !=
                expected[static_cast<size_t>(first * components + k)]) {
                ++mismatches;
            }
        }
        samplesRead += taken;
        drained = finished && taken == 0;
    }
    writer.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(cursor, total);
    // No exact number can be asked for, since how far the reader falls behind depends on
    // scheduling.
    EXPECT_GT(samplesRead, 0);
    EXPECT_EQ(buffer->GetTotalSampleCount(), total);
}

INSTANTIATE_TEST_SUITE_P(Paths, BufferConcurrencyTest,
                         ::testing::Values(FlowCase{"PassThrough", 1, false},
                                           FlowCase{"Decimating", 6, false}, FlowCase{"Mixing", 2, true}),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
