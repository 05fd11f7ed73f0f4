#include "output/ring_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/sink_ledger.h"
#include "dsp/sound_decimating_buffer.h"

namespace {

constexpr int32_t kRingSamples = 256;

class RingCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::destroy_at(&decimatingBuffer);
        std::construct_at(&decimatingBuffer);
        ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, 1));
    }

    // Samples `first` .. first + count - 1, each holding its own number.
    void Enter(int64_t first, int32_t count) {
        std::vector<double> values;
        for (int64_t n = first; n < first + count; ++n) values.push_back(static_cast<double>(n));
        ASSERT_EQ(decimatingBuffer.EnterSamples(values.data(), count), 1);
    }

    int64_t position = 0;
    SinkLedger ledger;
    RingCursor cursor{position, ledger};
    double values[kRingSamples] = {};
};

TEST_F(RingCursorTest, AReadHandsOnTheSamplesAtTheCursorAndSettlesNothing) {
    Enter(0, 100);
    const RingCursor::Read read = cursor.Take(40, values);
    EXPECT_EQ(read.samples, 40);
    EXPECT_EQ(read.first, 0);
    EXPECT_EQ(read.passedOver, 0);
    EXPECT_EQ(values[39], 39.0);
    cursor.Return(10);  // the sink took 30
    ledger.Write(30);
    EXPECT_EQ(position, 30);
    EXPECT_EQ(ledger.Read().Accounted(), 30);
    EXPECT_TRUE(cursor.Balances(0));
}

// What the ring overwrote before the cursor reached it is settled at the next read: lost to what
// held the cursor, or off while the sink was off; a stop ends with that read.
TEST_F(RingCursorTest, ALapIsSettledAsLostToWhatHeldTheCursorOrOff) {
    struct Case {
        SinkLossCause held;
        bool off;
    };
    for (const Case& c : {Case{SinkLossCause::NotConsumed, false}, Case{SinkLossCause::Stopped, false},
                          Case{SinkLossCause::Stopped, true}, Case{SinkLossCause::RingOverwritten, false}}) {
        SetUp();
        ledger.Reset();
        position = 0;
        cursor.HoldBy(c.held);
        cursor.SwitchOff(c.off);
        Enter(0, kRingSamples + 50);
        const RingCursor::Read read = cursor.Take(kRingSamples, values);
        EXPECT_EQ(read.passedOver, 50);
        EXPECT_EQ(read.first, 50);
        EXPECT_EQ(values[0], 50.0);
        EXPECT_EQ(read.cause, c.held);
        EXPECT_EQ(read.off, c.off);
        const SinkLedgerValues books = ledger.Read();
        EXPECT_EQ(books.off, c.off ? 50 : 0);
        EXPECT_EQ(books.LostTo(c.held), c.off ? 0 : 50);
        EXPECT_EQ(cursor.HeldBy(), c.held == SinkLossCause::Stopped ? SinkLossCause::RingOverwritten : c.held);
        ledger.Write(read.samples);
        EXPECT_TRUE(cursor.Balances(0));
    }
}

TEST_F(RingCursorTest, FollowingTheOldestSampleSettlesWhatItPasses) {
    cursor.HoldBy(SinkLossCause::QueueFull);
    Enter(0, kRingSamples + 70);
    EXPECT_EQ(cursor.FollowOldest(), 70);
    EXPECT_EQ(cursor.FollowOldest(), 0);
    EXPECT_EQ(position, 70);
    EXPECT_EQ(ledger.Read().LostTo(SinkLossCause::QueueFull), 70);
    EXPECT_TRUE(cursor.Balances(0));
}

// At a new launch the cursor moves to the new ring's newest sample: what it had not reached (the
// end of the launch before, the start of this one) is ended, but for the samples the sink holds
// in hand, which it settles itself.
TEST_F(RingCursorTest, ANewLaunchSettlesWhatTheCursorHadNotReachedAsEnded) {
    Enter(0, 200);
    const RingCursor::Read first = cursor.Take(50, values);
    ASSERT_EQ(first.samples, 50);
    ledger.Write(30);  // 20 are still in the sink's hands
    ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, 1));
    Enter(0, 10);
    const RingCursor::Read read = cursor.Take(50, values, 20);
    EXPECT_EQ(read.samples, -1);
    EXPECT_EQ(read.passedOver, 150 + 10);
    EXPECT_EQ(read.cause, SinkLossCause::Ended);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(ledger.Read().LostTo(SinkLossCause::Ended), 150 + 10);
    EXPECT_TRUE(cursor.Balances(20));
}

// At the end what waits ahead of the cursor is lost to what held it, to the end when nothing
// did, or off.
TEST_F(RingCursorTest, AtTheEndTheRestIsSettled) {
    struct Case {
        SinkLossCause held;
        bool off;
        SinkLossCause settledAs;
    };
    for (const Case& c : {Case{SinkLossCause::RingOverwritten, false, SinkLossCause::Ended},
                          Case{SinkLossCause::WriteFailed, false, SinkLossCause::WriteFailed},
                          Case{SinkLossCause::Stopped, true, SinkLossCause::Stopped}}) {
        SetUp();
        ledger.Reset();
        position = 0;
        cursor.HoldBy(c.held);
        cursor.SwitchOff(c.off);
        Enter(0, 90);
        EXPECT_EQ(cursor.SettleRest(), 90);
        EXPECT_EQ(cursor.SettleRest(), 0);
        const SinkLedgerValues books = ledger.Read();
        EXPECT_EQ(books.off, c.off ? 90 : 0);
        EXPECT_EQ(books.LostTo(c.settledAs), c.off ? 0 : 90);
        EXPECT_TRUE(cursor.Balances(0));
    }
}

}  // namespace
