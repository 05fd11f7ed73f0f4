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
    std::memset(text + kept, 0, sizeof(text) - kept);
    return true;
}

void StoreCommandLine(const char* source, char (&text)[kCommandLineLimit + 1]) {
    std::memset(text, 0, sizeof(text));
    if (source != nullptr) {
        std::memcpy(text, source, WholeTokensLength(source, std::strlen(source), kCommandLineLimit));
    }
}
