/*
 * Walks the command line once with a single cursor, taking the program's path first and then the
 * arguments, until the terminator ends the loop.
 */
#include "platform/command_words.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool SplitCommandWords(const char* commandLine, std::vector<std::string>& words) {
    words.clear();
    const char* cursor = commandLine;
    while (IsBlank(*cursor))
        ++cursor;
    std::string program;
    if (*cursor == '"') {
        ++cursor;
        // A quote that is never closed takes the rest of the line as the path.
        while (*cursor != '\0' && *cursor != '"')
            program += *cursor++;
        if (*cursor == '"') ++cursor;
    } else {
        while (*cursor != '\0' && !IsBlank(*cursor))
            program += *cursor++;
    }
    if (program.empty()) return false;
    words.push_back(program);

    for (;;) {
        while (IsBlank(*cursor))
            ++cursor;
        if (*cursor == '\0') return true;
        std::string argument;
        bool quoted = false;
        // A quote toggles the state wherever it stands in the word: -o="a b" c gives -o="a b" and
        // c.
        while (*cursor != '\0' && (quoted || !IsBlank(*cursor))) {
            if (*cursor == '"') quoted = !quoted;
            argument += *cursor++;
        }
        words.push_back(argument);
    }
}
