#include "archive/archive_feed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sink_ledger.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/sample_times.h"
#include "scratch_directory.h"

namespace {

constexpr int32_t kRingSamples = 4096;

void Enter(int32_t count) {
    const std::vector<double> values(static_cast<size_t>(count) * 2, 256.0);
    ASSERT_EQ(decimatingBuffer.EnterSamples(values.data(), count), 1);
}

// The archive's cursor, off and then on, without a sample clock that could date a sample: every
// sample made is off, or waits, and at the end is lost for want of a time to begin a recording
// with. The books balance after every step.
TEST(ArchiveFeedBooks, OffThenWaitingForATimeThenTheEnd) {
    ScratchDirectory scratch;
    settings = CaptureSettings{};
    ResetSampleTimes();
    archiveLedger.Reset();
    std::destroy_at(&decimatingBuffer);
    std::construct_at(&decimatingBuffer);
    ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, 2));

    Enter(kRingSamples + 300);
    ServiceArchive();
    EXPECT_EQ(archiveLedger.Read().off, 300) << "off, the cursor follows what the ring overwrites";
    EXPECT_TRUE(ArchiveBooksBalance());

    const std::string folder = scratch.Path("archive");
    std::snprintf(settings.archiveFolder, sizeof settings.archiveFolder, "%s", folder.c_str());
    ServiceArchive();
    Enter(1000);
    ServiceArchive();
    EXPECT_EQ(archiveLedger.Read().off, 300) << "on, it begins with the oldest sample the ring holds";
    EXPECT_EQ(archiveLedger.Read().Lost(), 0) << "what waits is not lost yet";
    EXPECT_TRUE(ArchiveBooksBalance());

    FinishArchive();
    const SinkLedgerValues books = archiveLedger.Read();
    EXPECT_EQ(books.written, 0);
    EXPECT_EQ(books.LostTo(SinkLossCause::Undated), kRingSamples + 1000);
    EXPECT_EQ(books.Lost(), kRingSamples + 1000);
    EXPECT_EQ(books.Accounted(), decimatingBuffer.GetTotalSampleCount()) << "the books close at the end";
    EXPECT_TRUE(ArchiveBooksBalance());
    settings = CaptureSettings{};
}

}  // namespace
