// ParseCommandLine on arbitrary texts: the program's own command line, then one forwarded
// over the settings it left. A zero byte in the input separates the two.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/command_line.h"
#include "fuzz/settings_invariants.h"

namespace {

// An exact-size copy, so that a read past the terminator is caught.
void ParseExactCopy(const uint8_t* bytes, size_t length) {
    std::vector<char> text(bytes, bytes + length);
    text.push_back('\0');
    text.shrink_to_fit();
    ParseCommandLine(text.data());
    CheckParserState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetParserState();
    const auto* separator = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t firstLength = separator != nullptr ? static_cast<size_t>(separator - data) : size;
    ParseExactCopy(data, firstLength);
    if (separator != nullptr) {
        ParseExactCopy(separator + 1, size - firstLength - 1);
    }
    return 0;
}
