#include "platform/system_error.h"

#include <cstdio>
#include <cstring>

namespace {

// glibc's strerror_r returns the message; the XSI form fills the buffer and returns a status.
const char* MessageOf(char* result, char*) { return result; }
[[maybe_unused]] const char* MessageOf(int status, char* buffer) { return status == 0 ? buffer : nullptr; }

}  // namespace

void DescribeSystemError(int32_t error, char* text, size_t size) {
    if (size == 0) return;
    char buffer[256] = "";
    const char* message = MessageOf(strerror_r(error, buffer, sizeof buffer), buffer);
    if (message == nullptr || message[0] == '\0') {
        std::snprintf(text, size, "system error %d", static_cast<int>(error));
        return;
    }
    std::snprintf(text, size, "%s", message);
}
