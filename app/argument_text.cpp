#include "app/argument_text.h"

#include <cstring>
#include <string>

#include "app/command_line.h"

namespace {

bool IsOneOf(const char* argument, const char* first, const char* second) {
    return std::strcmp(argument, first) == 0 || (second != nullptr && std::strcmp(argument, second) == 0);
}

// The parser reads a file name up to the first blank or control character unless it is
// quoted; a name that already holds a quote is left as the user wrote it.
bool NeedsQuotes(const char* argument) {
    bool separated = false;
    for (const char* c = argument; *c != '\0'; ++c) {
        if (*c == '"') {
            return false;
        }
        separated = separated || static_cast<unsigned char>(*c) <= ' ';
    }
    return separated;
}

// The argument without its leading "--" or "-" (written as "/" by the caller).
const char* WithoutDashes(const char* argument) {
    if (std::strncmp(argument, "--", 2) == 0) {
        return argument + 2;
    }
    return argument[0] == '-' ? argument + 1 : argument;
}

bool IsDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// Whether `next` is the value of an option given alone: not another option. A negative number
// is a number's value; a path that begins with "/" is a file name's value when a further "/"
// stands before any "=" ("/dev/ttyUSB0", where "/dec=6" and "/quit" are options).
bool IsValueFor(SeparateValue kind, const char* next) {
    if (next[0] == '\0') {
        return false;
    }
    if (next[0] == '-') {
        return kind == SeparateValue::Number && IsDigitOrPoint(next[1]);
    }
    if (next[0] != '/') {
        return true;
    }
    if (kind != SeparateValue::FileName) {
        return false;
    }
    const size_t nameLength = std::strcspn(next, "=");
    const char* secondSlash = std::strchr(next + 1, '/');
    return secondSlash != nullptr && secondSlash < next + nameLength;
}

void AppendQuotedIfNeeded(std::string& text, const char* value) {
    if (!NeedsQuotes(value)) {
        text += value;
        return;
    }
    text += '"';
    text += value;
    text += '"';
}

void AppendArgument(std::string& text, const char* argument) {
    if (argument[0] == '-') {
        text += '/';
        argument = WithoutDashes(argument);
    }
    if (!NeedsQuotes(argument)) {
        text += argument;
        return;
    }
    // The value begins behind the first "="; without one the whole word is quoted.
    const char* equals = std::strchr(argument, '=');
    const char* value = equals != nullptr ? equals + 1 : argument;
    text.append(argument, value);
    text += '"';
    text += value;
    text += '"';
}

}  // namespace

StartRequest ClassifyArguments(int argc, const char* const* argv) {
    bool status = false;
    for (int i = 1; i < argc; ++i) {
        if (IsOneOf(argv[i], "--help", "-h")) {
            return StartRequest::Help;
        }
        if (IsOneOf(argv[i], "--version", nullptr)) {
            return StartRequest::Version;
        }
        status = status || IsOneOf(argv[i], "--status", nullptr);
    }
    return status ? StartRequest::Status : StartRequest::Run;
}

std::string JoinArguments(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            joined += ' ';
        }
        // "--dec 6" and "--port /dev/ttyUSB0", as command-line programs take them here: a GNU-style
        // option takes the next argument whatever it begins with ("--archive /srv"), as getopt
        // does; a word written "/dec" takes it only when it is no other option.
        const bool gnuStyle = argv[i][0] == '-';
        const std::string word = gnuStyle ? std::string("/") + WithoutDashes(argv[i]) : argv[i];
        const SeparateValue kind = SeparateValueOf(word.c_str());
        if (kind != SeparateValue::None && i + 1 < argc && (gnuStyle || IsValueFor(kind, argv[i + 1]))) {
            joined += word;
            joined += '=';
            AppendQuotedIfNeeded(joined, argv[++i]);
            continue;
        }
        AppendArgument(joined, argv[i]);
    }
    return joined;
}
