#include "serial/frame_decoder.h"

#include "base/settings.h"
#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_arrivals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Values whose bytes are never 0xFF, so that the only syncs on the line are the frames' own.
Bytes FrameBytes(int index) {
    const int32_t channel1 = 0x100 + index % 0xE0;
    const int32_t channel2 = 0x300 + (index * 7) % 0xE0;
    return {0xFF, static_cast<uint8_t>(channel1 & 0xFF), static_cast<uint8_t>(channel2 & 0xFF),
            static_cast<uint8_t>(((channel1 >> 8) & 0x0F) | ((channel2 >> 4) & 0xF0))};
}

struct Drop {
    int frame;
    int position;  // 0: the sync, 1..3: a value byte
};

// A line: frames 0..frameCount-1, after some of them one stray byte, from some one byte dropped,
// and junk before the first frame.
struct LineCase {
    const char* name;
    Bytes leadingJunk;
    int frameCount;
    std::vector<int> straysAfter;
    std::vector<Drop> drops;
};

Bytes BuildLine(const LineCase& c) {
    Bytes line = c.leadingJunk;
    for (int frame = 0; frame < c.frameCount; ++frame) {
        const Bytes bytes = FrameBytes(frame);
        for (int position = 0; position < 4; ++position) {
            const bool dropped = std::any_of(c.drops.begin(), c.drops.end(), [&](const Drop& d) {
                return d.frame == frame && d.position == position;
            });
            if (!dropped) line.push_back(bytes[position]);
        }
        if (std::find(c.straysAfter.begin(), c.straysAfter.end(), frame) != c.straysAfter.end()) {
            line.push_back(0x5A);
        }
    }
    return line;
}

struct Counts {
    int64_t frames;
    int64_t skipped;
    int64_t resyncs;
    bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) {
    *os << "{frames " << c.frames << ", skipped " << c.skipped << ", resyncs " << c.resyncs << "}";
}

struct Loss {
    int64_t firstFrameAfter;
    int64_t frames;
    bool operator==(const Loss&) const = default;
};

void PrintTo(const Loss& l, std::ostream* os) {
    *os << l.frames << " before frame " << l.firstFrameAfter;
}

// The losses the decoder told the sample clock.
std::vector<Loss> ToldLosses() {
    std::vector<Loss> losses;
    FrameArrival told;
    while (TakeFrameArrival(told)) {
        if (told.framesLost != 0) losses.push_back({told.frames, told.framesLost});
    }
    return losses;
}

// Hand-worked from the line: a dropped sync loses its frame, and the next one is the first after
// the gap; a dropped value byte turns its frame and the next into one, and the frame after those
// is the first after the gap. Either way one frame is missing; a stray byte loses none.
std::vector<Loss> ExpectedLosses(const std::vector<Drop>& drops) {
    std::vector<Loss> losses;
    for (const Drop& drop : drops) {
        const auto lostBefore = static_cast<int64_t>(losses.size());
        losses.push_back({drop.frame + (drop.position == 0 ? 0 : 1) - lostBefore, 1});
    }
    return losses;
}

Counts Published() {
    return {streamCounters.framesDecoded.load(), streamCounters.bytesSkipped.load(), streamCounters.resyncs.load()};
}

class FrameDecoderCountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        acquisitionState.chunkSize.store(2048);
        ResetStreamCounters();
        ResetFrameDecoder();
        ToldLosses();
        ASSERT_TRUE(decimatingBuffer.Init(65536, 2500.0, 1, 0.0, false, 2));
    }
};

// What each injection does to the counts, worked out from the line, not from the decoder: a
// stray byte between frames is skipped and the decoder finds step again at the next frame; a
// dropped byte spoils its frame and the next one (their remaining seven bytes make one frame of
// four and three skipped bytes), and step is found again at the frame after; junk before the
// first frame is skipped, and the first lock is no resync. Faults lie at least three frames
// apart and away from the end, so that the last frame is kept.
TEST_F(FrameDecoderCountersTest, CountsFollowFromTheInjectedFaults) {
    const LineCase cases[] = {
        {"a clean line", {}, 500, {}, {}},
        {"junk before the first frame", {0x00, 0x12, 0x5A}, 500, {}, {}},
        {"junk with a false sync", {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05}, 300, {}, {}},
        {"stray bytes", {}, 1000, {10, 99, 500, 501 + 3, 900}, {}},
        {"a lost sync", {}, 200, {}, {{50, 0}}},
        {"lost value bytes in every position", {}, 400, {}, {{20, 1}, {60, 2}, {100, 3}, {140, 0}}},
        {"both, interleaved", {0x11, 0x22}, 2000, {5, 300, 700, 1500}, {{100, 0}, {400, 1}, {1000, 2}, {1800, 3}}},
    };
    std::mt19937 random(7);
    for (const LineCase& c : cases) {
        for (const bool inPieces : {false, true}) {
            SetUp();
            const Bytes line = BuildLine(c);
            if (inPieces) {
                // Reads of any size: the counts must not depend on where a read ends.
                size_t at = 0;
                while (at < line.size()) {
                    const size_t size = std::min<size_t>(line.size() - at, 1 + random() % 700);
                    DecodeSerialBytes(line.data() + at, static_cast<uint32_t>(size));
                    at += size;
                }
            } else {
                DecodeSerialBytes(line.data(), static_cast<uint32_t>(line.size()));
            }
            const auto strays = static_cast<int64_t>(c.straysAfter.size());
            const auto drops = static_cast<int64_t>(c.drops.size());
            const Counts expected{c.frameCount - drops,
                                  static_cast<int64_t>(c.leadingJunk.size()) + strays + 3 * drops, strays + drops};
            EXPECT_EQ(Published(), expected) << c.name << (inPieces ? ", in pieces" : ", in one read");
            EXPECT_EQ(4 * Published().frames + Published().skipped, static_cast<int64_t>(line.size())) << c.name;
            EXPECT_EQ(ToldLosses(), ExpectedLosses(c.drops)) << c.name << (inPieces ? ", in pieces" : ", in one read");
        }
    }
}

// A frame still incomplete, or a candidate still unchecked, is in neither count until it is
// decided; taken back, all its bytes are skipped.
TEST_F(FrameDecoderCountersTest, AnUndecidedFrameCountsOnceDecided) {
    Bytes line;
    for (int frame = 0; frame < 3; ++frame) {
        const Bytes bytes = FrameBytes(frame);
        line.insert(line.end(), bytes.begin(), bytes.end());
    }
    // The first frame is a candidate until the second one's sync arrives.
    DecodeSerialBytes(line.data(), 4);
    EXPECT_EQ(Published(), (Counts{0, 0, 0}));
    DecodeSerialBytes(line.data() + 4, 1);
    EXPECT_EQ(Published(), (Counts{1, 0, 0}));
    // In step, a frame counts as soon as its fourth byte arrives.
    DecodeSerialBytes(line.data() + 5, 3);
    EXPECT_EQ(Published(), (Counts{2, 0, 0}));
    DecodeSerialBytes(line.data() + 8, 2);
    EXPECT_EQ(Published(), (Counts{2, 0, 0}));
    // The line is reopened: the two bytes of the cut frame are skipped, and so are its other two
    // when they come; the next frame is a candidate again, and finding step is a resync.
    RestartFrameSearch();
    EXPECT_EQ(Published(), (Counts{2, 2, 0}));
    DecodeSerialBytes(line.data() + 10, 2);
    EXPECT_EQ(Published(), (Counts{2, 4, 0}));
    const Bytes next = FrameBytes(3);
    DecodeSerialBytes(next.data(), 4);
    EXPECT_EQ(Published(), (Counts{2, 4, 0}));
    const Bytes after = FrameBytes(4);
    DecodeSerialBytes(after.data(), 1);
    EXPECT_EQ(Published(), (Counts{3, 4, 1}));
}

// A candidate still unchecked when the capture ends is never entered: its four bytes are skipped.
TEST_F(FrameDecoderCountersTest, ACandidateLeftAtTheEndIsSkipped) {
    Bytes line = {0x5A};
    for (int frame = 0; frame < 2; ++frame) {
        const Bytes bytes = FrameBytes(frame);
        line.insert(line.end(), bytes.begin(), bytes.end());
    }
    line.push_back(0x5A);
    const Bytes last = FrameBytes(2);
    line.insert(line.end(), last.begin(), last.end());
    DecodeSerialBytes(line.data(), static_cast<uint32_t>(line.size()));
    EXPECT_EQ(Published(), (Counts{2, 2, 0}));
    FlushStagedSamples();
    EXPECT_EQ(Published(), (Counts{2, 6, 0}));
}

}  // namespace
