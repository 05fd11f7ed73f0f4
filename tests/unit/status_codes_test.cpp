/*
 * Checks the numbers behind the named status codes and the texts GetStatusText gives for them. The
 * first three tests use GetStatusText alone: known codes get a fixed text, and other numbers get a
 * fallback text built in a shared buffer. The last test first records a failure through
 * SetStatusWithReason, which also sets the global lastStatus, and then asks for the text by code.
 * The system's wording differs by platform, so those cases accept a list of texts chosen at
 * compile time.
 */
#include "output/status_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(StatusCodes, NamedCodesHaveTheirValues) {
    EXPECT_EQ(ERR_MEMORY, 2100);
    EXPECT_EQ(ERR_INPUT_OVERFLOW, 2112);
    EXPECT_STREQ(GetStatusText(ERR_INPUT_OVERFLOW), "input buffers overflowed");
    EXPECT_EQ(ERR_UNKNOWN_COMMAND, 2120);
    EXPECT_EQ(ERR_ILLEGAL_PARAMETER, 2121);
    EXPECT_EQ(ERR_OUTPUT_NOT_CONSUMED, 2124);
    EXPECT_EQ(ERR_CREATE_FILE, 2125);
    EXPECT_EQ(ERR_RESTART_FAILED, 2133);
    EXPECT_EQ(STATUS_LEFTOVER_RECOVERED, 2134);
    EXPECT_EQ(ERR_NO_FRAMES, 2135);
    EXPECT_EQ(ERR_ARCHIVE_PAUSED, 2136);
    EXPECT_EQ(ERR_NAME_IN_USE, 2137);
}

TEST(StatusCodes, TextsOfKnownAndUnknownNumbers) {
    struct Case {
        StatusCode code;
        const char* text;
    };
    // Many cases stand on both sides of a gap in the table: 12 is known and 13 is not, and 2137 is
    // the last code here with its own text while 2138 falls back. Negative codes keep their sign,
    // and the two extremes of int32_t show that the longest numbers come out whole.
    const Case cases[] = {
        {0, "no error"},
        {1, "unspecified MMSYS error"},
        {2, "device ID out of range"},
        {5, "device handle is invalid"},
        {12, "handle being used"},
        {13, "unknown error #13"},
        {19, "unknown error #19"},
        {20, "driver does not call DriverCallback"},
        {21, "unknown error #21"},
        {31, "unknown error #31"},
        {32, "unsupported wave format"},
        {35, "device is synchronous"},
        {36, "unknown error #36"},
        {183, "unknown error #183"},
        {2099, "unknown error #2099"},
        {2100, "Memory error"},
        {2119, "communication pipe failed"},
        {2120, "unknown command argument"},
        {2121, "illegal parameter value"},
        {2124, "output file not consumed"},
        {2125, "CreateFile failed"},
        {2126, "File doesnt exist"},
        {2127, "unknown error #2127"},
        {2133, "restart failed"},
        {2134, "recovered the temporary file of an earlier run"},
        {2135, "no frames from the port"},
        {2136, "archive paused: disk nearly full"},
        {2137, "name used by another velmar"},
        {2138, "unknown error #2138"},
        {-5, "unknown error #-5"},
        {-1, "unknown error #-1"},
        {INT32_MIN, "unknown error #-2147483648"},
        {INT32_MAX, "unknown error #2147483647"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetStatusText(c.code), c.text) << "code " << c.code;
    }
}

TEST(StatusCodes, FallbackTextsShareOneBuffer) {
    const char* first = GetStatusText(13);
    const char* second = GetStatusText(2127);
    // This compares the pointers, not the characters. The second call has overwritten the text of
    // 13, so a caller that needs a fallback text for longer must copy it before asking for
    // another.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "unknown error #2127");
}

// The system's own words for two errors; Wine words them differently from Windows, so either
// is accepted there.
#ifdef _WIN32
constexpr int32_t kNotFound = 2;  // ERROR_FILE_NOT_FOUND
const std::vector<std::string> kNotFoundTexts{"The system cannot find the file specified", "File not found"};
constexpr int32_t kBusy = 32;  // ERROR_SHARING_VIOLATION, also a code of the table
const std::vector<std::string> kBusyTexts{
    "The process cannot access the file because it is being used by another process", "Sharing violation"};
#else
constexpr int32_t kNotFound = 2;  // ENOENT
const std::vector<std::string> kNotFoundTexts{"No such file or directory"};
constexpr int32_t kBusy = 16;  // EBUSY
const std::vector<std::string> kBusyTexts{"Device or resource busy"};
#endif

// Each way the system may word `reasons`, placed into `pattern` at "%".
std::vector<std::string> Texts(const std::string& pattern, const std::vector<std::string>& reasons) {
    std::vector<std::string> texts;
    for (const std::string& reason : reasons) {
        std::string text = pattern;
        // Only the first "%" is replaced, so "write failed: %" with "File not found" becomes
        // "write failed: File not found". A pattern without "%" would make replace throw
        // std::out_of_range.
        text.replace(text.find('%'), 1, reason);
        texts.push_back(text);
    }
    return texts;
}

TEST(StatusCodes, AFailureWithAReasonShowsTheSystemsOwnMessage) {
    struct Case {
        StatusCode code;
        const char* subject;
        int32_t systemError;
        std::vector<std::string> texts;
    };
    // With a subject the reason stands in brackets after it; with a null subject it follows the
    // colon directly. System error 0 adds no reason, and an empty subject with error 0 leaves just
    // the table text.
    const Case cases[] = {
        {ERR_PORT_NOT_OPEN, "COM3", kNotFound, Texts("serial port not open: COM3 (%)", kNotFoundTexts)},
        {ERR_RENAME_FAILED, "audio.dat", kBusy, Texts("hand-off rename failed: audio.dat (%)", kBusyTexts)},
        {ERR_WRITE_FAILED, nullptr, kNotFound, Texts("write failed: %", kNotFoundTexts)},
        {ERR_PORT_NOT_OPEN, "COM9", 0, {"serial port not open: COM9"}},
        {ERR_CREATE_FILE, "", 0, {"CreateFile failed"}},
    };
    for (const Case& c : cases) {
        SetStatusWithReason(c.code, c.subject, c.systemError);
        EXPECT_EQ(lastStatus, c.code);
        const std::string text = GetStatusText(c.code);
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
    }
    // Another code set plainly keeps its table text; the table's own codes never borrow a reason.
    EXPECT_STREQ(GetStatusText(ERR_ILLEGAL_PARAMETER), "illegal parameter value");
    EXPECT_STREQ(GetStatusText(32), "unsupported wave format");
    // lastStatus is global and outlives this test, so it goes back to "no error" for whatever runs
    // next.
    lastStatus = 0;
}
