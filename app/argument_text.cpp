#include "app/argument_text.h"

#include <cstring>
#include <string>

#include "app/remote_command.h"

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

void AppendArgument(std::string& text, const char* argument) {
    if (std::strncmp(argument, "--", 2) == 0) {
        text += '/';
        argument += 2;
    } else if (argument[0] == '-') {
        text += '/';
        argument += 1;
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
    for (int i = 1; i < argc; ++i) {
        if (IsOneOf(argv[i], "--help", "-h")) {
            return StartRequest::Help;
        }
        if (IsOneOf(argv[i], "--version", nullptr)) {
            return StartRequest::Version;
        }
    }
    return StartRequest::Run;
}

void BuildCommandLineText(int argc, const char* const* argv, char (&text)[kCommandLineLimit + 1]) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            joined += ' ';
        }
        AppendArgument(joined, argv[i]);
    }
    StoreCommandLine(joined.c_str(), text);
}
