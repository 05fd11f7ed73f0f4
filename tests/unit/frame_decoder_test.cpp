#include "serial/frame_decoder.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Room for every sample a test pushes, so nothing is overwritten before it is read back.
constexpr int32_t kRingSamples = 16384;

struct Frame {
    int32_t channel1;
    int32_t channel2;
};

Bytes EncodeFrame(Frame frame) {
    return {0xFF, static_cast<uint8_t>(frame.channel1 & 0xFF), static_cast<uint8_t>(frame.channel2 & 0xFF),
            static_cast<uint8_t>(((frame.channel1 >> 8) & 0x0F) | ((frame.channel2 >> 4) & 0xF0))};
}

Bytes RepeatFrame(Frame frame, int count) {
    Bytes bytes;
    const Bytes one = EncodeFrame(frame);
    for (int i = 0; i < count; ++i)
        bytes.insert(bytes.end(), one.begin(), one.end());
    return bytes;
}

void Decode(const Bytes& bytes) {
    DecodeSerialBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<double> StagedComponents() {
    return {frameDecoder.staging, frameDecoder.staging + frameDecoder.stagedCount};
}

// A decoder as a fresh launch leaves it, feeding a pass-through buffer (no decimation, no
// mixing), so every flushed sample can be read back unchanged.
class FrameDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        acquisitionState.chunkSize.store(2048);
        ResetFrameDecoder();
        frameDecoder.runningPeak[0] = 0.0;
        frameDecoder.runningPeak[1] = 0.0;
        ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, 2));
    }

    void TearDown() override {
        settings = CaptureSettings{};
        acquisitionState.chunkSize.store(2048);
    }

    std::vector<double> DrainBuffer() {
        std::vector<double> drained(static_cast<size_t>(kRingSamples) * 2);
        const int32_t taken = decimatingBuffer.ReadSamples(kRingSamples, cursor, drained.data());
        drained.resize(taken > 0 ? static_cast<size_t>(taken) * 2 : 0);
        return drained;
    }

    int64_t cursor = 0;
};

struct DecodeCase {
    std::string name;
    Bytes bytes;
    bool signedMode;
    std::vector<double> staged;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeTest : public FrameDecoderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, StagesTheScaledComponentsOfEveryCompleteFrame) {
    const DecodeCase& c = GetParam();
    StoreSignedSamples(c.signedMode ? 1 : 0);
    Decode(c.bytes);
    EXPECT_EQ(StagedComponents(), c.staged);
    EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeTest,
    ::testing::Values(
        DecodeCase{"MixedNibblesUnsigned", {0xFF, 0x34, 0x12, 0xA5}, false, {10656.0, 20624.0}},
        DecodeCase{"MixedNibblesSigned", {0xFF, 0x34, 0x12, 0xA5}, true, {-11456.0, 8480.0}},
        DecodeCase{"DataBytesOfFFAreNotSyncsUnsigned", {0xFF, 0xFF, 0xFF, 0xFF}, false, {32760.0, 32760.0}},
        DecodeCase{"DataBytesOfFFAreNotSyncsSigned", {0xFF, 0xFF, 0xFF, 0xFF}, true, {32752.0, 32752.0}},
        DecodeCase{"ZeroFrameSigned", {0xFF, 0x00, 0x00, 0x00}, true, {-32768.0, -32768.0}},
        // 0x301 and 0x002.
        DecodeCase{"LeadingJunkIsSkipped", {0x00, 0x12, 0xFF, 0x01, 0x02, 0x03}, false, {6152.0, 16.0}},
        DecodeCase{"IncompleteFrameStagesNothing", {0xFF, 0x01, 0x02}, false, {}},
        // The cases below begin with a frame (0x00A, 0x00B) that the next sync confirms, so that
        // the decoder is in step when the fault comes.
        // A stray byte between frames is skipped.
        DecodeCase{"StrayByteBetweenFrames",
                   {0xFF, 0x0A, 0x0B, 0x00, 0xFF, 0x01, 0x02, 0x00, 0x55, 0xFF, 0x03, 0x04, 0x00},
                   false,
                   {80.0, 88.0, 8.0, 16.0, 24.0, 32.0}},
        // A stray byte inside a frame gives one wrong sample; its last byte, where a sync was
        // due, starts the search, which finds the next frame.
        DecodeCase{"StrayByteInsideFrame",
                   {0xFF, 0x0A, 0x0B, 0x00, 0xFF, 0x01, 0x77, 0x02, 0x00, 0xFF, 0x03, 0x04, 0x00},
                   false,
                   {80.0, 88.0, 0x201 * 8.0, 0x77 * 8.0, 24.0, 32.0}},
        // A lost high-nibble byte: the next sync becomes the nibbles (one wrong sample), the rest
        // of that frame is skipped, and the frame after it decodes.
        DecodeCase{"LostByteResyncs",
                   {0xFF, 0x0A, 0x0B, 0x00, 0xFF, 0x01, 0x02, 0xFF, 0x03, 0x04, 0x00, 0xFF, 0x05, 0x06, 0x00},
                   false,
                   {80.0, 88.0, 0xF01 * 8.0, 0xF02 * 8.0, 40.0, 48.0}},
        // In step, a 0xFF data byte where a sync is due cannot be told from a sync; the decoder
        // falls back into step once such a place holds something else.
        DecodeCase{"LostByteBeforeFFDataFallsBackIntoStep",
                   {0xFF, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x06, 0x00, 0xFF, 0x07, 0x08, 0x00},
                   false,
                   {0xF01 * 8.0, 0xF02 * 8.0, 32760.0, 32760.0, 56.0, 64.0}},
        // Out of step, a 0xFF is a sync only when the byte four places on is one too. After the
        // stray 0x55 the next 0xFF is channel 1's low byte of a frame whose sync was lost: its
        // frame is refused, and the frame (4, 5) after it is found.
        DecodeCase{"OutOfStepAValueFFIsNoSync",
                   {0xFF, 0x0A, 0x0B, 0x00, 0xFF, 0x01, 0x02, 0x00, 0x55, 0xFF,
                    0x03, 0x00, 0xFF, 0x04, 0x05, 0x00, 0xFF, 0x06, 0x07, 0x00},
                   false,
                   {80.0, 88.0, 8.0, 16.0, 32.0, 40.0, 48.0, 56.0}},
        // A stream may be joined anywhere, so its first frame needs the check too: here the
        // byte after it is no sync, and only the next frame is kept.
        DecodeCase{"AFirstFrameWithoutASuccessorInStepIsRefused",
                   {0xFF, 0x01, 0x02, 0x00, 0x55, 0xFF, 0x03, 0x04, 0x00},
                   false,
                   {24.0, 32.0}},
        // Joined one byte into a frame whose nibble byte is 0xFF: the first 0xFF is data.
        DecodeCase{"JoinedOnAValueFF",
                   {0x02, 0xFF, 0xFF, 0x03, 0x04, 0x00, 0xFF, 0x05, 0x06, 0x00},
                   false,
                   {24.0, 32.0, 40.0, 48.0}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST_F(FrameDecoderTest, AFrameSplitAnywhereDecodesAsInOneCall) {
    const Bytes stream = {0x00, 0xFF, 0x34, 0x12, 0xA5, 0xFF, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
    Decode(stream);
    const std::vector<double> whole = StagedComponents();
    ASSERT_EQ(whole.size(), 6u);

    for (size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        ResetFrameDecoder();
        DecodeSerialBytes(stream.data(), static_cast<uint32_t>(split));
        DecodeSerialBytes(stream.data() + split, static_cast<uint32_t>(stream.size() - split));
        EXPECT_EQ(StagedComponents(), whole);
    }

    ResetFrameDecoder();
    for (uint8_t b : stream)
        DecodeSerialBytes(&b, 1);
    EXPECT_EQ(StagedComponents(), whole);
}

// Frames rich in 0xFF value bytes, in turn: channel 1 codes 255, 511, ... (its low byte 0xFF),
// both channels at 3840 or more (the nibble byte 0xFF), channel 2 codes 511, 767, ..., a plain
// frame, both channels at 4095 (all four bytes 0xFF), another plain frame.
std::vector<Frame> FFRichFrames(int count) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        const int j = i / 6;
        switch (i % 6) {
            case 0:
                frames.push_back({255 + 256 * (j % 15), 0x123 + j % 100});
                break;
            case 1:
                frames.push_back({3840 + (j * 7) % 200, 3840 + (j * 13) % 200});
                break;
            case 2:
                frames.push_back({0x0A0 + j % 50, 511 + 256 * (j % 14)});
                break;
            case 3:
                frames.push_back({1000 + j % 20, 2000 + j % 40});
                break;
            case 4:
                frames.push_back({4095, 4095});
                break;
            default:
                frames.push_back({100 + j % 50, 3000 + j % 50});
                break;
        }
    }
    return frames;
}

// The reference: a stream of whole frames entered at byte `offset` gives exactly the frames
// that begin at or after that byte.
std::vector<double> FramesFromOffset(const std::vector<Frame>& frames, size_t offset) {
    std::vector<double> components;
    for (size_t i = (offset + 3) / 4; i < frames.size(); ++i) {
        components.push_back(frames[i].channel1 * 8.0);
        components.push_back(frames[i].channel2 * 8.0);
    }
    return components;
}

// However the bytes arrive, a decoder that joins the stream anywhere must neither lock onto
// a value byte nor lose a frame that begins after the join.
TEST_F(FrameDecoderTest, AStreamJoinedAtAnyByteGivesEveryFrameThatBeginsAfterTheJoin) {
    acquisitionState.chunkSize.store(256);
    const std::vector<Frame> frames = FFRichFrames(400);
    Bytes stream;
    for (const Frame& frame : frames) {
        const Bytes bytes = EncodeFrame(frame);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // What the reference relies on: no value byte has a 0xFF four places on, so nothing but
    // a sync passes the check. (The same value byte at 0xFF in frame after frame is a second
    // sync that no decoder can tell from the first.)
    int valueFFs = 0;
    for (size_t at = 0; at + 4 < stream.size(); ++at) {
        if (at % 4 != 0 && stream[at] == 0xFF) {
            ++valueFFs;
            ASSERT_NE(stream[at + 4], 0xFF) << "at byte " << at;
        }
    }
    ASSERT_GT(valueFFs, 350);  // about one in every frame

    std::mt19937 random(2024);
    for (size_t offset = 0; offset <= 4 * 8; ++offset) {
        SCOPED_TRACE("joined at byte " + std::to_string(offset));
        ResetFrameDecoder();
        ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, 2));
        cursor = 0;
        for (size_t at = offset; at < stream.size();) {
            const size_t slice = std::min<size_t>(1 + random() % 13, stream.size() - at);
            DecodeSerialBytes(stream.data() + at, static_cast<uint32_t>(slice));
            at += slice;
        }
        std::vector<double> decoded = DrainBuffer();
        const std::vector<double> staged = StagedComponents();
        decoded.insert(decoded.end(), staged.begin(), staged.end());
        EXPECT_EQ(decoded, FramesFromOffset(frames, offset));
    }
}

// A plain decode of a whole stream, one byte after another with the bytes ahead in view: in
// step, every fourth byte must be a sync, and any other byte there puts the decode out of step;
// out of step, a 0xFF begins a frame only when the byte four places on is 0xFF as well. The
// frames are given as unsigned codes.
std::vector<Frame> ReferenceDecode(const Bytes& stream) {
    std::vector<Frame> frames;
    bool inStep = false;
    size_t at = 0;
    while (at + 4 <= stream.size()) {
        if (stream[at] != 0xFF) {
            inStep = false;
            ++at;
            continue;
        }
        if (!inStep) {
            if (at + 5 > stream.size()) break;
            if (stream[at + 4] != 0xFF) {
                ++at;
                continue;
            }
            inStep = true;
        }
        frames.push_back(
            {stream[at + 1] | ((stream[at + 3] & 0x0F) << 8), stream[at + 2] | ((stream[at + 3] >> 4) << 8)});
        at += 4;
    }
    return frames;
}

// Whole frames, most of them sound, with many 0xFF value bytes, and now and then a stray
// byte, a lost byte or a run of 0xFF.
Bytes FaultyFFRichStream(std::mt19937& random, int frameCount) {
    Bytes stream;
    auto valueByte = [&random] { return random() % 3 == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(random()); };
    for (int i = 0; i < frameCount; ++i) {
        Bytes frame = {0xFF, valueByte(), valueByte(), valueByte()};
        switch (random() % 40) {
            case 0:
                frame.erase(frame.begin() + random() % 4);
                break;
            case 1:
                frame.insert(frame.begin() + random() % 5, valueByte());
                break;
            case 2:
                frame.insert(frame.end(), 1 + random() % 9, 0xFF);
                break;
            default:
                break;
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Decoding many bytes per call takes shortcuts through the frames in step and through the
// bytes before a sync; whatever the slicing, the frames must be those of the plain decode,
// and the decoder must end where one byte per call leaves it.
TEST_F(FrameDecoderTest, AnySlicingOfAFaultyStreamGivesTheFramesOfAPlainDecode) {
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signedMode = round % 2 == 1;
        const int32_t chunkSize = 256 + static_cast<int32_t>(random() % 3000);
        const Bytes stream = FaultyFFRichStream(random, 1500);
        std::vector<double> expected;
        for (const Frame& frame : ReferenceDecode(stream)) {
            for (const int32_t code : {frame.channel1, frame.channel2})
                expected.push_back(signedMode ? code * 16.0 - 32768.0 : code * 8.0);
        }
        ASSERT_GT(expected.size(), 2000u);

        struct Outcome {
            std::vector<double> entered;
            int64_t flushedSamples;
            std::vector<double> staged;
            double peaks[2];
            int32_t state;
        };
        auto decode = [&](bool oneByteAtATime) {
            SetUp();
            acquisitionState.chunkSize.store(chunkSize);
            StoreSignedSamples(signedMode ? 1 : 0);
            cursor = 0;
            for (size_t at = 0; at < stream.size();) {
                const size_t slice =
                    oneByteAtATime ? 1 : std::min<size_t>(random() % 700, stream.size() - at);
                DecodeSerialBytes(stream.data() + at, static_cast<uint32_t>(slice));
                at += slice;
            }
            Outcome outcome{{},
                            decimatingBuffer.GetTotalSampleCount(),
                            StagedComponents(),
                            {acquisitionState.peakLevel[0].load(), acquisitionState.peakLevel[1].load()},
                            frameDecoder.state};
            FlushStagedSamples();
            outcome.entered = DrainBuffer();
            return outcome;
        };
        const Outcome sliced = decode(false);
        const Outcome single = decode(true);
        EXPECT_EQ(sliced.entered, expected);
        EXPECT_EQ(single.entered, expected);
        EXPECT_EQ(sliced.flushedSamples, single.flushedSamples);
        EXPECT_EQ(sliced.staged, single.staged);
        EXPECT_EQ(sliced.peaks[0], single.peaks[0]);
        EXPECT_EQ(sliced.peaks[1], single.peaks[1]);
        EXPECT_EQ(sliced.state, single.state);
    }
}

TEST_F(FrameDecoderTest, ZeroByteCallOnlyRepublishesThePeaks) {
    Decode({0xFF, 0x34, 0x12, 0xA5, 0xFF, 0x01});
    acquisitionState.peakLevel[0].store(-1.0);
    acquisitionState.peakLevel[1].store(-1.0);

    DecodeSerialBytes(nullptr, 0);

    EXPECT_EQ(acquisitionState.peakLevel[0].load(), 10656.0);
    EXPECT_EQ(acquisitionState.peakLevel[1].load(), 20624.0);
    EXPECT_EQ(frameDecoder.state, 2);
    EXPECT_EQ(frameDecoder.channel1Value, 0x01);
    EXPECT_EQ(frameDecoder.stagedCount, 2);
}

TEST_F(FrameDecoderTest, ResetDropsThePartialFrameAndTheStagedSamplesButKeepsThePeaks) {
    Decode({0xFF, 0x34, 0x12, 0xA5, 0xFF, 0x01, 0x02});
    ResetFrameDecoder();

    EXPECT_EQ(frameDecoder.state, 0);
    EXPECT_EQ(frameDecoder.stagedCount, 0);
    EXPECT_EQ(frameDecoder.channel1Value, 0);
    EXPECT_EQ(frameDecoder.channel2Value, 0);
    EXPECT_EQ(frameDecoder.runningPeak[0], 10656.0);
    EXPECT_EQ(frameDecoder.runningPeak[1], 20624.0);

    // The rest of the interrupted frame is skipped, not completed.
    Decode({0x03});
    EXPECT_EQ(frameDecoder.stagedCount, 0);
}

TEST_F(FrameDecoderTest, RestartedSearchDropsThePartialFrameButKeepsTheStagedSamples) {
    Decode({0xFF, 0x34, 0x12, 0xA5, 0xFF, 0x01});
    RestartFrameSearch();

    EXPECT_EQ(frameDecoder.state, 0);
    EXPECT_EQ(frameDecoder.stagedCount, 2);
    // The new line's first bytes are no longer read as the rest of the old frame.
    Decode({0x02, 0x03, 0xFF, 0x34, 0x12, 0xA5});
    ASSERT_EQ(frameDecoder.stagedCount, 4);
    EXPECT_EQ(frameDecoder.staging[2], 10656.0);
    EXPECT_EQ(frameDecoder.staging[3], 20624.0);
}

// At the end of a capture the staged frames go into the buffer, all but a candidate frame
// that no byte has confirmed.
TEST_F(FrameDecoderTest, FlushingTheStagingEntersEveryCheckedFrame) {
    struct Case {
        std::string name;
        Bytes bytes;
        std::vector<double> entered;
    };
    const Case cases[] = {
        {"frames in step",
         {0xFF, 0x01, 0x02, 0x00, 0xFF, 0x03, 0x04, 0x00, 0xFF, 0x05, 0x06, 0x00},
         {8.0, 16.0, 24.0, 32.0, 40.0, 48.0}},
        {"a partial frame is no frame",
         {0xFF, 0x01, 0x02, 0x00, 0xFF, 0x03, 0x04, 0x00, 0xFF, 0x05},
         {8.0, 16.0, 24.0, 32.0}},
        {"an unchecked first frame", {0x00, 0xFF, 0x01, 0x02, 0x00}, {}},
        {"an unchecked frame after a loss",
         {0xFF, 0x01, 0x02, 0x00, 0xFF, 0x03, 0x04, 0x00, 0x55, 0xFF, 0x05, 0x06, 0x00},
         {8.0, 16.0, 24.0, 32.0}},
        {"nothing staged", {}, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        cursor = 0;
        Decode(c.bytes);
        ASSERT_EQ(decimatingBuffer.GetTotalSampleCount(), 0) << c.name;
        FlushStagedSamples();
        EXPECT_EQ(DrainBuffer(), c.entered) << c.name;
        EXPECT_EQ(frameDecoder.stagedCount, 0) << c.name;
        FlushStagedSamples();
        EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), static_cast<int64_t>(c.entered.size() / 2))
            << c.name << ": a second flush enters nothing";
    }
}

// After a flush the next frames stage and enter as after any other.
TEST_F(FrameDecoderTest, FramesAfterAFlushOfTheStagingStageAsBefore) {
    acquisitionState.chunkSize.store(256);
    Decode(RepeatFrame({1, 2}, 10));
    FlushStagedSamples();
    Decode(RepeatFrame({3, 4}, 130));
    EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), 10 + 129);
    EXPECT_EQ(frameDecoder.stagedCount, 2);
}

struct FlushCase {
    std::string name;
    int32_t chunkSize;
    int32_t samplesPerFlush;
};

void PrintTo(const FlushCase& c, std::ostream* os) {
    *os << c.name;
}

class FlushTest : public FrameDecoderTest, public ::testing::WithParamInterface<FlushCase> {};

// Frames are fed one call at a time; every EnterSamples call shows as one step of the
// buffer's sample count.
TEST_P(FlushTest, FlushesWhenTheFrameAfterAFullChunkCompletes) {
    const FlushCase& c = GetParam();
    acquisitionState.chunkSize.store(c.chunkSize);

    std::vector<double> sent;
    std::vector<int64_t> steps;
    int64_t lastCount = 0;
    const int frames = 2 * c.samplesPerFlush + 1;
    for (int i = 0; i < frames; ++i) {
        const Frame frame{i % 4096, (i * 7 + 3) % 4096};
        sent.push_back(frame.channel1 * 8.0);
        sent.push_back(frame.channel2 * 8.0);
        Decode(EncodeFrame(frame));
        const int64_t count = decimatingBuffer.GetTotalSampleCount();
        if (count != lastCount) {
            steps.push_back(count - lastCount);
            EXPECT_EQ(i + 1, static_cast<int>(steps.size()) * c.samplesPerFlush + 1)
                << "flush triggered by the wrong frame";
            EXPECT_EQ(frameDecoder.stagedCount, 2) << "the triggering frame starts the next chunk";
        }
        lastCount = count;
    }

    EXPECT_EQ(steps, std::vector<int64_t>(2, c.samplesPerFlush));
    sent.resize(sent.size() - 2);  // the last frame is still staged
    EXPECT_EQ(DrainBuffer(), sent);
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, FlushTest,
                         ::testing::Values(FlushCase{"Default", 2048, 1025}, FlushCase{"Smallest", 256, 129},
                                           FlushCase{"OddActsAsNextEven", 257, 130},
                                           FlushCase{"Largest", 4096, 2049},
                                           // Whatever chunkSize holds, the staging array never overflows.
                                           FlushCase{"GuardAboveTheArray", 100000, 4095}),
                         [](const ::testing::TestParamInfo<FlushCase>& info) { return info.param.name; });

TEST_F(FrameDecoderTest, SettingsChangedBetweenFramesTakeEffectAtTheNextFrame) {
    acquisitionState.chunkSize.store(4096);
    Decode(RepeatFrame({0x800, 0x800}, 300));
    EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), 0);

    acquisitionState.chunkSize.store(256);
    StoreSignedSamples(1);
    Decode(EncodeFrame({0x800, 0x800}));
    EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), 300);
    EXPECT_EQ(StagedComponents(), (std::vector<double>{0.0, 0.0}));
}

struct PeakCase {
    std::string name;
    bool signedMode;
    std::vector<Frame> frames;
    double peak1;
    double peak2;
};

void PrintTo(const PeakCase& c, std::ostream* os) {
    *os << c.name;
}

class PeakTest : public FrameDecoderTest, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(PeakTest, PublishesThePeakOfTheFramesSinceTheLastFlush) {
    const PeakCase& c = GetParam();
    StoreSignedSamples(c.signedMode ? 1 : 0);
    for (const Frame& frame : c.frames)
        Decode(EncodeFrame(frame));
    EXPECT_EQ(acquisitionState.peakLevel[0].load(), c.peak1);
    EXPECT_EQ(acquisitionState.peakLevel[1].load(), c.peak2);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PeakTest,
    ::testing::Values(
        PeakCase{"SignedZeroIsFullScale", true, {{0, 0}}, 32768.0, 32768.0},
        PeakCase{"UnsignedConstantMidScale", false, std::vector<Frame>(50, {2048, 0}), 16384.0, 0.0},
        PeakCase{"UnsignedLargestValue", false, {{100, 4095}, {4000, 7}, {12, 8}}, 32000.0, 32760.0},
        // Channel 1 is loudest below zero (0x100 is −28672), channel 2 above (0xF80 is +30720).
        PeakCase{"SignedLargestMagnitude", true, {{0x100, 0xF80}, {0x7F0, 0x900}}, 28672.0, 30720.0},
        PeakCase{"SignedMidScaleIsSilence", true, {{0x800, 0x800}}, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return info.param.name; });

TEST_F(FrameDecoderTest, PeaksRestartAtEveryFlush) {
    acquisitionState.chunkSize.store(256);
    Decode(RepeatFrame({4095, 4095}, 129));
    EXPECT_EQ(acquisitionState.peakLevel[0].load(), 32760.0);

    // The 130th frame flushes the loud ones; only it counts now.
    Decode(EncodeFrame({100, 200}));
    EXPECT_EQ(decimatingBuffer.GetTotalSampleCount(), 129);
    EXPECT_EQ(acquisitionState.peakLevel[0].load(), 800.0);
    EXPECT_EQ(acquisitionState.peakLevel[1].load(), 1600.0);
}

}  // namespace
