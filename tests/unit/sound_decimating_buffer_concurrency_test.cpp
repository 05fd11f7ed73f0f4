#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/sound_decimating_buffer.h"

namespace {

double Pattern(int64_t sample, int32_t component) { return static_cast<double>(sample * 2 + component); }

TEST(BufferConcurrencyTest, ReaderSeesExactlyWhatWasWrittenForEachSampleNumber) {
    constexpr int32_t kCapacity = 512;
    constexpr int32_t kChunk = 129;
    constexpr int64_t kTotal = 129 * 2000;
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    ASSERT_TRUE(buffer->Init(kCapacity, 2500.0, 1, 0.0, false, 2));

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        std::vector<double> chunk(2 * kChunk);
        for (int64_t first = 0; first < kTotal; first += kChunk) {
            for (int32_t k = 0; k < kChunk; ++k) {
                chunk[2 * k] = Pattern(first + k, 0);
                chunk[2 * k + 1] = Pattern(first + k, 1);
            }
            buffer->EnterSamples(chunk.data(), kChunk);
        }
        writerDone.store(true);
    });

    std::vector<double> destination(2 * 200);
    int64_t cursor = 0;
    int64_t samplesRead = 0;
    int64_t lastCount = 0;
    int64_t mismatches = 0;
    bool drained = false;
    while (!drained) {
        const bool finished = writerDone.load();
        const int64_t countBefore = buffer->GetTotalSampleCount();
        EXPECT_GE(countBefore, lastCount);
        lastCount = countBefore;
        const int32_t taken = buffer->ReadSamples(200, cursor, destination.data());
        ASSERT_GE(taken, 0);
        // Whatever was read is covered by the count published after it.
        EXPECT_LE(cursor, buffer->GetTotalSampleCount());
        const int64_t first = cursor - taken;
        for (int32_t k = 0; k < taken; ++k) {
            if (destination[2 * k] != Pattern(first + k, 0) || destination[2 * k + 1] != Pattern(first + k, 1)) {
                ++mismatches;
            }
        }
        samplesRead += taken;
        drained = finished && taken == 0;
    }
    writer.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(cursor, kTotal);
    EXPECT_GT(samplesRead, 0);
    EXPECT_EQ(buffer->GetTotalSampleCount(), kTotal);
}

}  // namespace
