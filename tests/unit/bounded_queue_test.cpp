#include "base/bounded_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Taken {
    int value;
    int64_t droppedBefore;
    bool operator==(const Taken& other) const {
        return value == other.value && droppedBefore == other.droppedBefore;
    }
};

// A queue of three while nobody takes: 1 to 3 get in, 4 and 5 are dropped; once 1 is taken,
// 6 gets in and carries the two before it; 7 is dropped again and told when the queue ends.
TEST(BoundedQueue, DropsWhatFindsNoRoomAndTellsItWithTheNextThatGetsIn) {
    BoundedQueue<int, 3> queue;
    std::vector<bool> accepted;
    for (int value : {1, 2, 3, 4, 5}) {
        accepted.push_back(queue.TryPush(value));
    }
    EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false, false}));
    int value = 0;
    int64_t dropped = -1;
    ASSERT_TRUE(queue.Pop(value, dropped));
    EXPECT_EQ((Taken{value, dropped}), (Taken{1, 0}));
    EXPECT_TRUE(queue.TryPush(6));
    EXPECT_FALSE(queue.TryPush(7));
    queue.Close();
    EXPECT_FALSE(queue.TryPush(8)) << "closed";
    std::vector<Taken> taken;
    while (queue.Pop(value, dropped)) {
        taken.push_back(Taken{value, dropped});
    }
    EXPECT_EQ(taken, (std::vector<Taken>{{2, 0}, {3, 0}, {6, 2}}));
    EXPECT_EQ(dropped, 2) << "7 and 8, after the last entry";
    EXPECT_TRUE(queue.WaitDrained(std::chrono::milliseconds(0)));
}

// A writer that takes one entry and then hangs (as in a write to a hung file): pushing never
// waits for it, and the end gives up after its patience, reporting the queue not drained.
TEST(BoundedQueue, AStuckWriterNeitherHoldsThePusherNorTheEnd) {
    BoundedQueue<int, 4> queue;
    std::mutex hang;
    hang.lock();
    std::thread writer([&] {
        int value = 0;
        int64_t dropped = 0;
        while (queue.Pop(value, dropped)) {
            std::lock_guard<std::mutex> stuck(hang);
        }
    });
    int accepted = 0;
    for (int value = 0; value < 100; ++value) {
        accepted += queue.TryPush(value) ? 1 : 0;
    }
    EXPECT_GE(accepted, 4);
    EXPECT_LE(accepted, 5) << "one in the writer's hands, four waiting";
    queue.Close();
    EXPECT_FALSE(queue.WaitDrained(std::chrono::milliseconds(200)));
    hang.unlock();
    EXPECT_TRUE(queue.WaitDrained(std::chrono::seconds(10)));
    writer.join();
}

}  // namespace
