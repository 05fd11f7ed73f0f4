#pragma once

#include <cstdint>

// The one status number shown on the panel: 0 is "no error", the named codes are the
// program's own. A failure the system reports keeps the program's code of what failed, with
// the system's own reason beside it (SetStatusWithReason), so that a system error number is
// never read as a code of the table.
using StatusCode = int32_t;

inline constexpr StatusCode ERR_MEMORY = 2100;
// The ring overwrote samples that the running transfer had not taken yet.
inline constexpr StatusCode ERR_INPUT_OVERFLOW = 2112;
inline constexpr StatusCode ERR_UNKNOWN_COMMAND = 2120;
inline constexpr StatusCode ERR_ILLEGAL_PARAMETER = 2121;
inline constexpr StatusCode ERR_OUTPUT_NOT_CONSUMED = 2124;
inline constexpr StatusCode ERR_CREATE_FILE = 2125;
// Codes of failures the table above has no words for, kept apart from its ranges.
inline constexpr StatusCode ERR_PORT_NOT_OPEN = 2130;
inline constexpr StatusCode ERR_WRITE_FAILED = 2131;
inline constexpr StatusCode ERR_RENAME_FAILED = 2132;
inline constexpr StatusCode ERR_RESTART_FAILED = 2133;
// News rather than a fault: what became of the temporary file an earlier run left behind.
inline constexpr StatusCode STATUS_LEFTOVER_RECOVERED = 2134;
// The port is open, but no frame has come for a while.
inline constexpr StatusCode ERR_NO_FRAMES = 2135;
// The archive's file system has less free room than its floor: recording waits for room.
inline constexpr StatusCode ERR_ARCHIVE_PAUSED = 2136;
// Another live velmar holds the output or the temporary name: the hand-off writes nothing there.
inline constexpr StatusCode ERR_NAME_IN_USE = 2137;

extern StatusCode lastStatus;

// The text of any status number. Numbers without an entry are formatted into one static
// buffer that the next such call overwrites.
const char* GetStatusText(StatusCode code);

// Sets lastStatus to code and keeps, for as long as that code stands, what failed and why:
// its text then reads "<code's text>: <subject> (<system's reason>)", either part left out
// when subject is null or empty or systemError is 0. Window thread only, like lastStatus.
void SetStatusWithReason(StatusCode code, const char* subject, int32_t systemError);
