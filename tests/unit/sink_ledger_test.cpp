#include "base/sink_ledger.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// What a writer thread is handed stands as queued until it settles it; at an end that finds it
// unfinished, what it still holds is lost, and what it settles later is not counted twice.
TEST(SinkLedger, QueuedSamplesAreSettledOnceEvenAfterAnAbandonedEnd) {
    SinkLedger books;
    books.Write(10);
    books.PassOff(5);
    books.Lose(SinkLossCause::Stopped, 3);
    books.Queue(100);
    books.Queue(-20);  // taken back: the queue was full
    books.WriteQueued(50);
    books.LoseQueued(SinkLossCause::Paused, 10);
    SinkLedgerValues values = books.Read();
    EXPECT_EQ(values.queued, 20);
    EXPECT_EQ(values.Accounted(), 10 + 5 + 3 + 80);
    EXPECT_TRUE(LedgerBalances(values, 100, 2)) << "98 accounted, 2 still waiting";

    books.AbandonQueued(SinkLossCause::Ended);
    books.WriteQueued(20);  // the late writer's: already counted as lost
    values = books.Read();
    EXPECT_EQ(values.written, 60);
    EXPECT_EQ(values.LostTo(SinkLossCause::Ended), 20);
    EXPECT_EQ(values.LostTo(SinkLossCause::Paused), 10);
    EXPECT_EQ(values.Lost(), 33);
    EXPECT_EQ(values.queued, 0);
    EXPECT_EQ(values.Accounted(), 98);

    books.Reset();
    books.Queue(7);
    books.WriteQueued(7);
    EXPECT_EQ(books.Read().written, 7) << "a reset ledger settles again";
}

TEST(SinkLedger, EachCauseHasANameOfItsOwn) {
    std::set<std::string> names;
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        const std::string name = SinkLossCauseName(static_cast<SinkLossCause>(cause));
        EXPECT_FALSE(name.empty()) << cause;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kSinkLossCauses));
}

}  // namespace
