#include "app/remote_command.h"

#include <cstring>

bool ExtractRemoteCommand(uintptr_t tag, uint32_t byteCount, const void* data,
                          char (&text)[kCommandLineLimit + 1]) {
    if (tag != REMOTE_COMMAND_TAG || data == nullptr) {
        return false;
    }
    const uint32_t length = byteCount > kCommandLineLimit ? kCommandLineLimit : byteCount;
    const auto* bytes = static_cast<const char*>(data);
    uint32_t copied = 0;
    while (copied < length && bytes[copied] != '\0') {
        text[copied] = bytes[copied];
        ++copied;
    }
    std::memset(text + copied, 0, sizeof(text) - copied);
    return true;
}

void StoreCommandLine(const char* source, char (&text)[kCommandLineLimit + 1]) {
    std::memset(text, 0, sizeof(text));
    if (source != nullptr) {
        std::strncpy(text, source, kCommandLineLimit);
    }
}
