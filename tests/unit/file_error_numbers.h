#pragma once

#include <cerrno>
#include <cstdint>

// The system's numbers that LastFileError() gives for a name that is taken: after a refused
// rename, and after a refused create of a new file.
#ifdef _WIN32
inline constexpr int32_t kTargetExistsError = 183;  // ERROR_ALREADY_EXISTS
inline constexpr int32_t kFileExistsError = 80;     // ERROR_FILE_EXISTS
#else
inline constexpr int32_t kTargetExistsError = EEXIST;
inline constexpr int32_t kFileExistsError = EEXIST;
#endif
