#include "app/remote_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "app/instance_answer.h"

namespace {

struct ReceiveCase {
    const char* name;
    uintptr_t tag;
    std::string data;  // bytes of the message, possibly with zero bytes
    uint32_t byteCount;
    bool withData;
    bool accepted;
    std::string text;  // the command line taken when accepted
};

class RemoteCommandReceive : public testing::TestWithParam<ReceiveCase> {};

TEST_P(RemoteCommandReceive, TakesOnlyTaggedDataWithin255) {
    const ReceiveCase& c = GetParam();
    char text[kCommandLineLimit + 1];
    std::memset(text, '#', sizeof(text));
    const bool accepted =
        ExtractRemoteCommand(c.tag, c.byteCount, c.withData ? c.data.data() : nullptr, text);
    EXPECT_EQ(accepted, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(text[kCommandLineLimit], '\0');
    } else {
        EXPECT_EQ(text[0], '#') << "a refused message must leave the buffer alone";
    }
}

const std::string kLong(1000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteCommandReceive,
    testing::Values(
        ReceiveCase{"plain", REMOTE_COMMAND_TAG, "/ch=1", 5, true, true, "/ch=1"},
        ReceiveCase{"noTerminatorNeeded", REMOTE_COMMAND_TAG, "/ch=1/xx", 5, true, true, "/ch=1"},
        ReceiveCase{"empty", REMOTE_COMMAND_TAG, "", 0, true, true, ""},
        ReceiveCase{"foreignTagZero", 0, "/quit", 5, true, false, ""},
        ReceiveCase{"foreignTagByteOrder", 0x636D6464u, "/quit", 5, true, false, ""},
        ReceiveCase{"tagWithHighBits", (uintptr_t{1} << 32) | REMOTE_COMMAND_TAG, "/quit", 5, true, false,
                    ""},
        ReceiveCase{"noData", REMOTE_COMMAND_TAG, "", 5, false, false, ""},
        ReceiveCase{"longTokenDropped", REMOTE_COMMAND_TAG, kLong, 1000, true, true, ""},
        ReceiveCase{"cutTokenDropped", REMOTE_COMMAND_TAG, "/ch=1 " + kLong, 1006, true, true, "/ch=1"},
        ReceiveCase{"exactly255", REMOTE_COMMAND_TAG, kLong, 255, true, true, std::string(255, 'a')},
        ReceiveCase{"stopsAtZeroByte", REMOTE_COMMAND_TAG, std::string("/of=a\0/quit", 11), 11, true, true,
                    "/of=a"},
        ReceiveCase{"zeroByteBeforeTheBound", REMOTE_COMMAND_TAG, std::string("/of=a\0", 6) + kLong, 1006,
                    true, true, "/of=a"}),
    [](const testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// Whatever arrives, the receiver reads no byte past the stated count (ASan watches the
// exact-size copies) and always leaves a terminated text of at most 255 characters, taken
// from the start of the message: all of it when it fits.
TEST(RemoteCommandReceiveFuzz, RandomMessagesStayInBounds) {
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        const uint32_t size = random() % 600;
        // Exactly the stated size, so that ASan sees any read beyond it.
        const std::unique_ptr<char[]> owner(new char[size == 0 ? 1 : size]);
        char* data = owner.get();
        for (uint32_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>(random() % 8 == 0 ? 0 : random() % 256);
        }
        char text[kCommandLineLimit + 1];
        ASSERT_TRUE(ExtractRemoteCommand(REMOTE_COMMAND_TAG, size, data, text));
        const size_t length = std::strlen(text);
        const size_t sent = strnlen(data, size);
        ASSERT_LE(length, 255u);
        if (sent <= 255) {
            ASSERT_EQ(length, sent);
        }
        ASSERT_EQ(std::memcmp(text, data, length), 0);
    }
}

// A command line longer than the bound loses the token that the bound cuts, and all after it:
// a cut option would apply another value (a file name cut short names another file). The
// same texts for the start's own command line and for a forwarded one.
struct BoundCase {
    const char* name;
    std::string text;
    std::string kept;
};

std::string A(size_t count) {
    return std::string(count, 'a');
}

const BoundCase kBoundCases[] = {
    {"fitsWhole", "/ch=1 /of=x.dat", "/ch=1 /of=x.dat"},
    {"exactly255", "/ch=1 /of=" + A(245), "/ch=1 /of=" + A(245)},
    {"nameCutByOne", "/ch=1 /of=" + A(246), "/ch=1"},
    {"tokenEndingAtTheBoundKept", "/of=" + A(251) + " /ch=1", "/of=" + A(251)},
    {"tokenEndingOneBeyondDropped", "/of=" + A(252) + " /ch=1", ""},
    {"laterTokensDroppedToo", "/ch=1 /of=" + A(250) + " /dt=1", "/ch=1"},
    {"oneLongToken", A(300), ""},
    {"leadingBlanksKept", "   /ch=1 /of=" + A(250), "   /ch=1"},
    {"blanksAcrossTheBound", "/of=" + A(245) + std::string(20, ' ') + "/ch=1", "/of=" + A(245)},
    // A quoted name holds blanks: it is one token up to its closing quote.
    {"quotedNameWithBlankCut", "/ch=1 /of=\"" + A(120) + " " + A(130) + "\"", "/ch=1"},
    {"quotedNameEndingAtTheBoundKept", "/ch=1 /of=\"" + A(120) + " " + A(122) + "\" /dt=1",
     "/ch=1 /of=\"" + A(120) + " " + A(122) + "\""},
    {"unclosedQuoteCut", "/ch=1 /of=\"" + A(120) + " " + A(200), "/ch=1"},
    {"quotedPortCut", "/of=" + A(240) + " /port=\"x y\"", "/of=" + A(240)},
    {"quotedLogNameCut", "/ch=1 /log=\"" + A(120) + " " + A(130) + "\"", "/ch=1"},
    // A number option with nothing behind its name reads its value from the next token:
    // without it, "/gain" would set 0 and "/dec" would be rejected.
    {"realValueBehindABlank", "/of=" + A(245) + " /gain 2.5", "/of=" + A(245)},
    {"integerValueBehindABlank", "/of=" + A(246) + " /dec 100", "/of=" + A(246)},
    {"valueBehindTabAndBlank", "/of=" + A(244) + " /gain\t 2", "/of=" + A(244)},
    {"wholeValueBehindABlankKept", "/of=" + A(240) + " /gain 2.5 /ch=1", "/of=" + A(240) + " /gain 2.5"},
    {"dcRejectWithEqualsReadsOn", "/of=" + A(239) + " /dc_reject= 2", "/of=" + A(239)},
    {"bareDcRejectReadsNothing", "/of=" + A(240) + " /dc_reject 2", "/of=" + A(240) + " /dc_reject"},
    // What follows "/fs" is the restart's command line, of tokens of its own.
    {"restartKeepsItsWholeTokens", "/ch=1 /fs/of=" + A(250), "/ch=1 /fs"},
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineBound : public testing::TestWithParam<BoundCase> {};

TEST_P(CommandLineBound, StartKeepsOnlyWholeTokens) {
    const BoundCase& c = GetParam();
    char text[kCommandLineLimit + 1];
    std::memset(text, '#', sizeof(text));
    StoreCommandLine(c.text.c_str(), text);
    EXPECT_EQ(std::string(text), c.kept);
    EXPECT_EQ(text[kCommandLineLimit], '\0');
    // What is left out is named: the rest of the text, from its first token on.
    std::string rest = c.text.substr(c.kept.size());
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    EXPECT_EQ(CommandLineLeftOut(c.text.c_str()), rest);
}

TEST_P(CommandLineBound, ReceiverKeepsOnlyWholeTokens) {
    const BoundCase& c = GetParam();
    char text[kCommandLineLimit + 1];
    std::memset(text, '#', sizeof(text));
    // Exactly the text's bytes, without a terminator.
    const std::unique_ptr<char[]> data(new char[c.text.size()]);
    std::memcpy(data.get(), c.text.data(), c.text.size());
    ASSERT_TRUE(
        ExtractRemoteCommand(REMOTE_COMMAND_TAG, static_cast<uint32_t>(c.text.size()), data.get(), text));
    EXPECT_EQ(std::string(text), c.kept);
    EXPECT_EQ(text[kCommandLineLimit], '\0');
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineBound, testing::ValuesIn(kBoundCases),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RemoteCommandStore, NullOrEmptyGivesAnEmptyLine) {
    for (const char* source : {static_cast<const char*>(nullptr), ""}) {
        char text[kCommandLineLimit + 1];
        std::memset(text, '#', sizeof(text));
        StoreCommandLine(source, text);
        EXPECT_EQ(std::string(text), "");
        EXPECT_EQ(text[kCommandLineLimit], '\0');
    }
}

// The timed message: applied only until its sender's deadline, on the receiver's reading of the
// same monotonic clock. The plain tag is taken as before, whatever the time.
struct DeadlineCase {
    const char* name;
    uintptr_t tag;
    std::string data;
    uint64_t nowMs;
    RemoteCommandVerdict verdict;
    std::string text;
};

// The deadline's 8 bytes, least significant first, then the text.
std::string Timed(uint64_t deadlineMs, const std::string& text) {
    std::string data;
    for (int i = 0; i < 8; ++i) {
        data += static_cast<char>(deadlineMs >> (8 * i) & 0xFF);
    }
    return data + text;
}

const uint64_t kDeadline = 0x0102030405060708ull;

const DeadlineCase kDeadlineCases[] = {
    {"beforeTheDeadline", REMOTE_COMMAND_DEADLINE_TAG, Timed(kDeadline, "/quit"), kDeadline - 1,
     RemoteCommandVerdict::Accepted, "/quit"},
    {"atTheDeadline", REMOTE_COMMAND_DEADLINE_TAG, Timed(kDeadline, "/quit"), kDeadline,
     RemoteCommandVerdict::Accepted, "/quit"},
    {"pastTheDeadline", REMOTE_COMMAND_DEADLINE_TAG, Timed(kDeadline, "/quit"), kDeadline + 1,
     RemoteCommandVerdict::Expired, ""},
    {"longPast", REMOTE_COMMAND_DEADLINE_TAG, Timed(1000, "/of=x.dat"), 3600000, RemoteCommandVerdict::Expired, ""},
    // Written least significant byte first: read the other way round, 1000 would lie far ahead.
    {"byteOrder", REMOTE_COMMAND_DEADLINE_TAG, std::string("\xe8\x03\0\0\0\0\0\0/quit", 13), 1001,
     RemoteCommandVerdict::Expired, ""},
    {"emptyText", REMOTE_COMMAND_DEADLINE_TAG, Timed(kDeadline, ""), 0, RemoteCommandVerdict::Accepted, ""},
    {"shortDeadline", REMOTE_COMMAND_DEADLINE_TAG, std::string(7, '\xff'), 0, RemoteCommandVerdict::Refused, ""},
    {"textCutAsBefore", REMOTE_COMMAND_DEADLINE_TAG, Timed(kDeadline, "/ch=1 /of=" + std::string(250, 'a')), 0,
     RemoteCommandVerdict::Accepted, "/ch=1"},
    {"zeroByteEndsTheText", REMOTE_COMMAND_DEADLINE_TAG, Timed(kDeadline, std::string("/ch=1\0/quit", 11)), 0,
     RemoteCommandVerdict::Accepted, "/ch=1"},
    {"plainTagWhateverTheTime", REMOTE_COMMAND_TAG, "/quit", ~uint64_t{0}, RemoteCommandVerdict::Accepted, "/quit"},
    {"foreignTag", 0, Timed(kDeadline, "/quit"), 0, RemoteCommandVerdict::Refused, ""},
};

void PrintTo(const DeadlineCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoteCommandDeadline : public testing::TestWithParam<DeadlineCase> {};

TEST_P(RemoteCommandDeadline, AppliesNothingItsSenderGaveUpOn) {
    const DeadlineCase& c = GetParam();
    char text[kCommandLineLimit + 1];
    std::memset(text, '#', sizeof(text));
    EXPECT_EQ(AcceptRemoteCommand(c.tag, static_cast<uint32_t>(c.data.size()), c.data.data(), c.nowMs, text),
              c.verdict);
    if (c.verdict == RemoteCommandVerdict::Accepted) {
        EXPECT_EQ(std::string(text), c.text);
    } else {
        EXPECT_EQ(text[0], '#') << "nothing may be taken from a message that is not applied";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteCommandDeadline, testing::ValuesIn(kDeadlineCases),
                         [](const testing::TestParamInfo<DeadlineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RemoteCommandDeadline, ComposedMessagesCarryTheDeadlineAndTheText) {
    char data[kLargestTimedCommand];
    const size_t length = ComposeTimedRemoteCommand(kDeadline, "/of=x.dat /quit", data);
    EXPECT_EQ(std::string(data, length), Timed(kDeadline, "/of=x.dat /quit"));
    const std::string longest(kCommandLineLimit, 'a');
    EXPECT_EQ(ComposeTimedRemoteCommand(1, longest.c_str(), data), kLargestTimedCommand);
}

// The running instance's answer: whether it parsed, and who it is.
TEST(InstanceAnswerCoding, WhatIsEncodedIsDecodedWhole) {
    InstanceAnswer sent;
    sent.parsed = true;
    sent.processId = 0x01020304u;
    std::strcpy(sent.port, "/dev/ttyUSB0");
    std::strcpy(sent.folder, "/srv/velmar/station one");
    char bytes[kLargestAnswer];
    const size_t length = EncodeInstanceAnswer(sent, bytes);
    // Hand-worked: 1, the id least significant byte first, then each text after its length.
    const std::string expected = std::string("\x01\x04\x03\x02\x01\x0c\x00", 7) + "/dev/ttyUSB0" +
                                 std::string("\x17\x00", 2) + "/srv/velmar/station one";
    EXPECT_EQ(std::string(bytes, length), expected);
    InstanceAnswer received;
    ASSERT_TRUE(DecodeInstanceAnswer(bytes, length, received));
    EXPECT_TRUE(received.parsed);
    EXPECT_EQ(received.processId, sent.processId);
    EXPECT_STREQ(received.port, sent.port);
    EXPECT_STREQ(received.folder, sent.folder);

    // Texts as long as their fields allow, and longer ones cut to them.
    std::memset(sent.port, 'p', sizeof sent.port);
    std::memset(sent.folder, 'f', sizeof sent.folder);
    EXPECT_EQ(EncodeInstanceAnswer(sent, bytes), kLargestAnswer);
    ASSERT_TRUE(DecodeInstanceAnswer(bytes, kLargestAnswer, received));
    EXPECT_EQ(std::string(received.port), std::string(kAnswerPortSize - 1, 'p'));
    EXPECT_EQ(std::string(received.folder), std::string(kAnswerFolderSize - 1, 'f'));
}

TEST(InstanceAnswerCoding, AnythingButOneWholeAnswerIsRefused) {
    const std::string whole = std::string("\x00\x07\x00\x00\x00\x01\x00", 7) + "P" + std::string("\x02\x00", 2) + "/f";
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"whole", whole, true},
        {"anEarlierVersionsSingleByte", std::string("\x01", 1), true},
        {"empty", "", false},
        {"parsedNeitherZeroNorOne", "\x02", false},
        {"cutInTheId", whole.substr(0, 3), false},
        {"cutInALength", whole.substr(0, 6), false},
        {"cutInAText", whole.substr(0, whole.size() - 1), false},
        {"bytesLeftOver", whole + "x", false},
        {"lengthBeyondTheBytes", std::string("\x01\x07\x00\x00\x00\xff\x00", 7) + "P", false},
        {"portLongerThanItsField", std::string("\x01\x07\x00\x00\x00\x00\x01", 7) + std::string(256, 'p') +
                                       std::string("\x00\x00", 2), false},
        {"zeroByteInAText", std::string("\x01\x07\x00\x00\x00\x01\x00\x00\x00\x00", 10), false},
    };
    for (const Case& c : cases) {
        InstanceAnswer answer;
        answer.processId = 99;
        EXPECT_EQ(DecodeInstanceAnswer(c.bytes.data(), c.bytes.size(), answer), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(answer.processId, 99u) << c.name << ": a refused answer must leave it alone";
        }
    }
    InstanceAnswer answer;
    ASSERT_TRUE(DecodeInstanceAnswer(whole.data(), whole.size(), answer));
    EXPECT_FALSE(answer.parsed);
    EXPECT_EQ(answer.processId, 7u);
    EXPECT_STREQ(answer.port, "P");
    EXPECT_STREQ(answer.folder, "/f");
}

}  // namespace
