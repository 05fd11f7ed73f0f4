#include "app/remote_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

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

TEST_P(RemoteCommandReceive, TakesOnlyTaggedDataCutTo255) {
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
        ReceiveCase{"cutAt255", REMOTE_COMMAND_TAG, kLong, 1000, true, true, std::string(255, 'a')},
        ReceiveCase{"exactly255", REMOTE_COMMAND_TAG, kLong, 255, true, true, std::string(255, 'a')},
        ReceiveCase{"stopsAtZeroByte", REMOTE_COMMAND_TAG, std::string("/of=a\0/quit", 11), 11, true, true,
                    "/of=a"}),
    [](const testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// Whatever arrives, the receiver reads no byte past the stated count (ASan watches the
// exact-size copies) and always leaves a terminated text of at most 255 characters.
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
        const size_t expected = strnlen(data, size < 255 ? size : 255);
        ASSERT_EQ(length, expected);
        ASSERT_EQ(std::memcmp(text, data, length), 0);
    }
}

struct StoreCase {
    const char* source;
    std::string expected;
};

TEST(RemoteCommandStore, KeepsAtMost255Characters) {
    const std::string threeHundred(300, 'q');
    const StoreCase cases[] = {
        {nullptr, ""},
        {"", ""},
        {"/show=1 /of=x.dat", "/show=1 /of=x.dat"},
        {threeHundred.c_str(), std::string(255, 'q')},
    };
    for (const StoreCase& c : cases) {
        char text[kCommandLineLimit + 1];
        std::memset(text, '#', sizeof(text));
        StoreCommandLine(c.source, text);
        EXPECT_EQ(std::string(text), c.expected);
        EXPECT_EQ(text[kCommandLineLimit], '\0');
    }
}

}  // namespace
