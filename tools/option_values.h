#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Strict readers of the tools' option values: the whole text must be the number, within
// range; anything else is refused rather than read in part.
bool ReadWholeInteger(const char* text, int64_t minimum, int64_t maximum, int64_t& value);
bool ReadWholeInteger(const char* text, int32_t minimum, int32_t maximum, int32_t& value);

// A finite real number.
bool ReadWholeReal(const char* text, double& value);

// Exit statuses, the same in every tool.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;     // the work could not be done (a file, the line)
inline constexpr int kExitUsageError = 2;  // the command line asks for something the tool refuses

// One option of a tool. A flag has no `accepted` text and its `apply` gets nullptr; an option
// with a value takes the next argument, and `accepted` says what it takes (for the message
// when `apply` refuses the value).
struct ToolOption {
    const char* name;
    const char* accepted;
    std::function<bool(const char* value)> apply;
};

// Reads argv[1..] against `table`. An argument that does not start with "--" goes to
// `operand` (an empty function: the tool takes none; a false return: one too many). False
// with a one-line problem, without the tool's name, at the first argument refused.
bool ReadToolOptions(int argc, char** argv, const std::vector<ToolOption>& table,
                     const std::function<bool(const char* argument)>& operand, std::string& problem);

// The problem text of a refused value: "<option>: '<value>' is not accepted; <accepted>".
std::string RefusedValue(const std::string& option, const std::string& value, const std::string& accepted);

// Writes "<tool>: <problem>" and a pointer to --help on standard error; returns kExitUsageError.
int ReportUsageError(const char* tool, const std::string& problem);

// Writes "<tool>: <problem>" on standard error; returns kExitFailure.
int ReportFailure(const char* tool, const std::string& problem);
