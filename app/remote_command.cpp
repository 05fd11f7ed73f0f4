/*
 * Holds both ends of a command line's hand-over and the bounding of a start's own. A timed message
 * is a plain one behind eight deadline bytes: AcceptRemoteCommand checks and strips them, then has
 * ExtractRemoteCommand take the rest under the plain tag. Received and stored texts are cut by
 * WholeTokensLength, between options.
 */
#include "app/remote_command.h"

#include <cstring>

#include "app/command_line.h"

bool ExtractRemoteCommand(uintptr_t tag, uint32_t byteCount, const void* data,
                          char (&text)[kCommandLineLimit + 1]) {
    if (tag != REMOTE_COMMAND_TAG || data == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, byteCount);
    const size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : byteCount;
    const size_t kept = WholeTokensLength(bytes, length, kCommandLineLimit);
    std::memcpy(text, bytes, kept);
    // kept is at most the limit, one less than the buffer, so at least one zero ends the text.
    std::memset(text + kept, 0, sizeof(text) - kept);
    return true;
}

RemoteCommandVerdict AcceptRemoteCommand(uintptr_t tag, uint32_t byteCount, const void* data,
                                         uint64_t nowMs, char (&text)[kCommandLineLimit + 1]) {
    if (tag != REMOTE_COMMAND_DEADLINE_TAG) {
        return ExtractRemoteCommand(tag, byteCount, data, text) ? RemoteCommandVerdict::Accepted
                                                                : RemoteCommandVerdict::Refused;
    }
    if (data == nullptr || byteCount < kRemoteDeadlineBytes) {
        return RemoteCommandVerdict::Refused;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t deadlineMs = 0;
    // Runs from the last byte down, as the least significant comes first: 10 27 and six zeros give
    // 0x27, then 0x2710, 10000 ms.
    for (size_t i = kRemoteDeadlineBytes; i-- > 0;) {
        deadlineMs = deadlineMs << 8 | bytes[i];
    }
    if (nowMs > deadlineMs) {
        return RemoteCommandVerdict::Expired;
    }
    // This cannot refuse: the tag matches and the data is not null.
    ExtractRemoteCommand(REMOTE_COMMAND_TAG, static_cast<uint32_t>(byteCount - kRemoteDeadlineBytes),
                         bytes + kRemoteDeadlineBytes, text);
    return RemoteCommandVerdict::Accepted;
}

size_t ComposeTimedRemoteCommand(uint64_t deadlineMs, const char* commandLine,
                                 char (&data)[kLargestTimedCommand]) {
    for (size_t i = 0; i < kRemoteDeadlineBytes; ++i) {
        data[i] = static_cast<char>(deadlineMs >> (8 * i) & 0xFF);
    }
    // The bound keeps the copy inside data; no terminator is sent, as the receiver goes by the
    // byte count.
    const size_t length = strnlen(commandLine, kCommandLineLimit);
    std::memcpy(data + kRemoteDeadlineBytes, commandLine, length);
    return kRemoteDeadlineBytes + length;
}

void StoreCommandLine(const char* source, char (&text)[kCommandLineLimit + 1]) {
    std::memset(text, 0, sizeof(text));
    if (source != nullptr) {
        std::memcpy(text, source, WholeTokensLength(source, std::strlen(source), kCommandLineLimit));
    }
}

const char* CommandLineLeftOut(const char* source) {
    if (source == nullptr) return "";
    // The same cut as in StoreCommandLine, so the two parts meet; the result points into source.
    const char* rest = source + WholeTokensLength(source, std::strlen(source), kCommandLineLimit);
    while (*rest == ' ') ++rest;
    return rest;
}
