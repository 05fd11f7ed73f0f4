/*
 * Keeps the latest status code and turns codes into readable text. A plain code is looked up in a
 * fixed table, while SetStatusWithReason also builds a longer text naming a subject and a system
 * error, and remembers which code it belongs to. GetStatusText prefers that longer text for the
 * remembered code, then the table, then a numbered fallback. The built texts live in static
 * buffers, so a returned pointer may show different words after a later call.
 */
#include "output/status_codes.h"

#include "platform/system_error.h"

#include <cstdio>

StatusCode lastStatus = 0;

namespace {

struct StatusEntry {
    StatusCode code;
    const char* text;
};

// Searched from the top, so of two entries with the same code only the first would be found. A
// code without an entry gets the numbered fallback.
constexpr StatusEntry kStatusTexts[] = {
    {0, "no error"},
    {1, "unspecified MMSYS error"},
    {2, "device ID out of range"},
    {3, "driver failed enable"},
    {4, "device already allocated"},
    {5, "device handle is invalid"},
    {6, "no device driver present"},
    {7, "memory allocation error"},
    {8, "function isn't supported"},
    {9, "error value out of range"},
    {10, "invalid flag passed"},
    {11, "invalid parameter passed"},
    {12, "handle being used"},
    {20, "driver does not call DriverCallback"},
    {32, "unsupported wave format"},
    {33, "still something playing"},
    {34, "header not prepared"},
    {35, "device is synchronous"},
    {2100, "Memory error"},
    {2101, "can't open wave file for input"},
    {2102, "file is not a RIFF wave type"},
    {2103, "invalid wave file"},
    {2104, "no data in file"},
    {2105, "not a supported data type"},
    {2106, "error reading data from file"},
    {2107, "tried to read and file is not open"},
    {2108, "can't open wave file for output"},
    {2109, "error writing to wave file"},
    {2110, "tried to write and file is not open"},
    {2111, "tried to read and soundcard is not open"},
    {2112, "input buffers overflowed"},
    {2113, "timed out waiting for input buffers"},
    {2114, "tried to write and soundcard is not open"},
    {2115, "output buffers underflowed"},
    {2116, "timed out waiting for output buffers"},
    {2117, "word at odd address"},
    {2118, "worker thread failed"},
    {2119, "communication pipe failed"},
    {2120, "unknown command argument"},
    {2121, "illegal parameter value"},
    {2122, "command combination not supported"},
    {2123, "data type not supported"},
    {2124, "output file not consumed"},
    {2125, "CreateFile failed"},
    {2126, "File doesnt exist"},
    {ERR_PORT_NOT_OPEN, "serial port not open"},
    {ERR_WRITE_FAILED, "write failed"},
    {ERR_RENAME_FAILED, "hand-off rename failed"},
    {ERR_RESTART_FAILED, "restart failed"},
    {STATUS_LEFTOVER_RECOVERED, "recovered the temporary file of an earlier run"},
    {ERR_NO_FRAMES, "no frames from the port"},
    {ERR_ARCHIVE_PAUSED, "archive paused: disk nearly full"},
    {ERR_NAME_IN_USE, "name used by another velmar"},
};

// Room for the fallback text with any 32-bit number.
char unknownStatusText[32];

// The code that SetStatusWithReason set last, and its full text; 0 while none was set.
StatusCode reasonedCode = 0;
char reasonedText[2 * 256 + 64];

// Returns null for an unlisted code, which lets each caller choose its own substitute: an empty
// base text or the numbered fallback.
const char* TableText(StatusCode code) {
    for (const StatusEntry& entry : kStatusTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace

void SetStatusWithReason(StatusCode code, const char* subject, int32_t systemError) {
    lastStatus = code;
    reasonedCode = code;
    const char* base = TableText(code);
    // An unlisted code leaves the base empty, so the text then starts with the separator before
    // the subject or reason.
    int length = std::snprintf(reasonedText, sizeof reasonedText, "%s", base != nullptr ? base : "");
    const bool hasSubject = subject != nullptr && subject[0] != '\0';
    if (hasSubject) {
        length += std::snprintf(reasonedText + length, sizeof reasonedText - length, ": %s", subject);
    }
    // snprintf returns the length the whole text would have had, so a subject that was cut short
    // leaves length at 576 or more. The check then skips the reason, as appending at that offset
    // would write past the buffer.
    if (systemError != 0 && length < static_cast<int>(sizeof reasonedText) - 8) {
        char reason[256];
        DescribeSystemError(systemError, reason, sizeof reason);
        // With the reason "disk full", code 2125 reads "CreateFile failed: a.wav (disk full)" for
        // the subject a.wav, and "CreateFile failed: disk full" without one.
        std::snprintf(reasonedText + length, sizeof reasonedText - length, hasSubject ? " (%s)" : ": %s",
                      reason);
    }
}

const char* GetStatusText(StatusCode code) {
    // Zero is excluded because reasonedCode starts at 0 with an empty buffer; status 0 must still
    // give "no error".
    if (code == reasonedCode && code != 0) {
        return reasonedText;
    }
    if (const char* text = TableText(code)) {
        return text;
    }
    std::snprintf(unknownStatusText, sizeof unknownStatusText, "unknown error #%d", static_cast<int>(code));
    return unknownStatusText;
}
