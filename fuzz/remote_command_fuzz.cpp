// The remote-command receiver on arbitrary messages: any tag, any declared byte count, any
// payload (or none), then the parse of what it accepted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/command_line.h"
#include "app/remote_command.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/settings_invariants.h"

namespace {

// The system hands the receiver exactly the declared count of bytes: the payload has that
// size, so the sanitizer sees any read beyond it. Counts far past the 255 bytes that are kept
// reach the scan for the token that the bound cuts.
constexpr uint32_t kLargestPayload = 4096;
constexpr char kCanary = '\x5A';

struct Message {
    uintptr_t tag;
    uint32_t byteCount;
    bool hasData;
    std::vector<uint8_t> payload;
};

Message DrawMessage(FuzzedDataProvider& input) {
    Message message{};
    // Mostly the program's own tag, so that most messages reach the parser.
    message.tag = input.ConsumeBool() ? REMOTE_COMMAND_TAG : input.ConsumeIntegral<uintptr_t>();
    message.hasData = input.ConsumeProbability<float>() > 0.05f;
    message.byteCount = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, kLargestPayload)
                                            : input.ConsumeIntegralInRange<uint32_t>(0, 300);
    const std::vector<uint8_t> text = input.ConsumeRemainingBytes<uint8_t>();
    message.payload.resize(message.byteCount);
    for (uint32_t i = 0; i < message.byteCount && !text.empty(); ++i) {
        message.payload[i] = text[i % text.size()];
    }
    message.payload.shrink_to_fit();
    return message;
}

void CheckExtracted(const Message& message, const char (&text)[kCommandLineLimit + 1]) {
    const size_t length = strnlen(text, sizeof text);
    FUZZ_CHECK(length <= kCommandLineLimit);
    FUZZ_CHECK(length == 0 || std::memcmp(text, message.payload.data(), length) == 0);
    // A text that fits is taken whole, up to its first zero byte (a longer one loses the token
    // that the bound cuts, which the unit tests check case by case).
    const auto* bytes = reinterpret_cast<const char*>(message.payload.data());
    const size_t sent = message.byteCount == 0 ? 0 : strnlen(bytes, message.byteCount);
    if (sent <= kCommandLineLimit) {
        FUZZ_CHECK(length == sent);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const Message message = DrawMessage(input);

    char text[kCommandLineLimit + 1];
    std::memset(text, kCanary, sizeof text);
    const void* payload = message.hasData ? static_cast<const void*>(message.payload.data()) : nullptr;
    // An empty vector may hold no storage; a zero-length message still carries an address.
    static const uint8_t kEmpty = 0;
    if (message.hasData && payload == nullptr) payload = &kEmpty;

    const bool accepted = ExtractRemoteCommand(message.tag, message.byteCount, payload, text);
    const bool shouldAccept = message.tag == REMOTE_COMMAND_TAG && payload != nullptr;
    FUZZ_CHECK(accepted == shouldAccept);
    if (!accepted) {
        for (char c : text)
            FUZZ_CHECK(c == kCanary);
        return 0;
    }
    CheckExtracted(message, text);

    ResetParserState();
    ParseCommandLine(text);
    CheckParserState();
    return 0;
}
