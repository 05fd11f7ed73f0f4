/*
 * Reads the tools' command lines by table and reports their problems. ReadToolOptions matches each
 * argument to an entry and runs its action, which typically calls one of the strict number
 * readers. Those leave their output untouched on a refusal, and the first refusal ends the walk
 * with its message in `problem`.
 */
#include "tools/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ReadWholeInteger(const char* text, int64_t minimum, int64_t maximum, int64_t& value) {
    // strtoll signals overflow only through errno and never clears it, so an old error would look
    // like a refusal.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // `end == text` catches text without digits, and a character left at `end` catches "12x".
    if (errno != 0 || end == text || *end != '\0' || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

bool ReadWholeInteger(const char* text, int32_t minimum, int32_t maximum, int32_t& value) {
    int64_t wide = 0;
    // The range is checked in 64 bits before narrowing, so 4294967296 is refused instead of
    // becoming 0.
    if (!ReadWholeInteger(text, int64_t{minimum}, int64_t{maximum}, wide)) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool ReadWholeReal(const char* text, double& value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // strtod accepts "inf" and "nan" without an error, hence the isfinite test; "1e999" already
    // fails through errno.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::string RefusedValue(const std::string& option, const std::string& value, const std::string& accepted) {
    return option + ": '" + value + "' is not accepted; " + accepted;
}

bool ReadToolOptions(int argc, char** argv, const std::vector<ToolOption>& table,
                     const std::function<bool(const char* argument)>& operand, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, "--", 2) != 0) {
            // An empty std::function tests false and is never called, which would throw.
            if (!operand || !operand(argument)) {
                problem = std::string("unexpected argument '") + argument + "'";
                return false;
            }
            continue;
        }
        const ToolOption* option = nullptr;
        for (const ToolOption& candidate : table) {
            if (std::strcmp(candidate.name, argument) == 0) option = &candidate;
        }
        if (option == nullptr) {
            problem = std::string("unknown option '") + argument + "'";
            return false;
        }
        if (option->accepted == nullptr) {
            // A flag cannot be refused: its result is ignored.
            option->apply(nullptr);
            continue;
        }
        if (i + 1 >= argc) {
            problem = std::string(argument) + ": a value is missing; " + option->accepted;
            return false;
        }
        // The next argument is the value whatever it looks like, so "--link --copy" names a link
        // "--copy". The increment keeps the loop from reading it again as an option.
        const char* value = argv[++i];
        if (!option->apply(value)) {
            problem = RefusedValue(argument, value, option->accepted);
            return false;
        }
    }
    return true;
}

int ReportUsageError(const char* tool, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, problem.c_str(), tool);
    return kExitUsageError;
}

int ReportFailure(const char* tool, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", tool, problem.c_str());
    return kExitFailure;
}
