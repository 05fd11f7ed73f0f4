#pragma once

#include <cstddef>

#include "base/settings.h"

// One problem of a parse: the token as it was written (up to its first blank, cut to fit)
// and what was wrong with it.
inline constexpr size_t kOptionTokenSize = 96;
inline constexpr int kMostOptionProblems = 8;

enum class OptionProblemKind { UnknownOption, IllegalValue };

struct OptionProblem {
    OptionProblemKind kind = OptionProblemKind::UnknownOption;
    char token[kOptionTokenSize] = "";
    const char* accepted = "";  // for an illegal value: what the option takes
    const char* name = "";      // for an illegal value: the option the token was taken for
};

// The problems of one parse, in the order of the text; beyond kMostOptionProblems only counted.
struct OptionProblems {
    int count = 0;
    int more = 0;
    OptionProblem items[kMostOptionProblems];
};

// Where an option text comes from: the program's own start, or a second start that forwarded
// it to the running one. At start an empty "/of=" or "/archive=" is refused (there it could
// only be a mistake: a value lost on the way); forwarded, "/archive=" switches the archive off.
enum class CommandLineOrigin { Start, Forwarded };

// Applies an option text to `settings`, to `chunkSize` and `dcRejectMode` of
// `acquisitionState`, and to `lastStatus`. It never stops at an error: an unknown option or a
// rejected value only leaves its status, and, when `problems` is given, a record of the token
// and the reason (`problems` is emptied first). "/fs" and "/quit" ask the message loop to end.
void ParseCommandLine(const char* text, OptionProblems* problems = nullptr,
                      CommandLineOrigin origin = CommandLineOrigin::Forwarded);

// The problem in words: `unknown option "/x"`, or `option "/dec=0": illegal parameter value
// (1 to 531441)`; a token that runs on in letters behind the option's name says what it was
// taken for (`option "/chanels=1": ... (1 or 2); taken as "/ch" with the value "anels=1"`).
void FormatOptionProblem(const OptionProblem& problem, char* text, size_t size);

// What an option given alone as a word ("/dec", "/port") reads as its value, so that a start's
// arguments can take the value from the next argument: nothing for a word that is not exactly
// an option's name, and for "/dc_reject" (no value without "="), "/fs" and "/quit".
enum class SeparateValue { None, Number, FileName };
SeparateValue SeparateValueOf(const char* word);

// Copies the file-name value at cursor into destination (at most limit characters and a
// terminator) and moves cursor behind what it consumed: a name in double quotes, quotes
// excluded, or else every character up to the first blank or control character.
void CopyFileNameArgument(const char*& cursor, char* destination, int limit);

// How much of an option text of `length` characters to keep within `bound` characters: all of
// it when it fits; otherwise everything up to the end of the last token that ends within the
// bound, so that no option is ever applied with a cut value (a file name cut short names
// another file). A token is what the parse takes as one option: a value in double quotes may
// hold blanks, and a number option with nothing behind its name reads its value from the
// token that follows. No character at or past `length` is read.
size_t WholeTokensLength(const char* text, size_t length, size_t bound);

// What a command line asks of the instance that a start reaches, read token by token as the
// parse reads it, up to the "/fs" or "/quit" that ends the parse, with nothing applied.
struct CommandLineOutline {
    bool namesPort = false;
    char portName[kPortNameLimit + 1] = "";  // the last "/port" value
    // Options that a running instance reads only at its start.
    bool namesDecimation = false;
    bool namesCenterFrequency = false;
    bool quits = false;  // the parse reaches "/quit"
};

CommandLineOutline OutlineCommandLine(const char* text);
