#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/number_reading.h"
#include "app/restart_command.h"
#include "base/file_name_suffix.h"
#include "base/settings.h"
#include "base/truncate_to_int32.h"
#include "output/status_codes.h"
#include "platform/process.h"
#include "serial/frame_decoder.h"

namespace {

// Win32 show commands that "/show" selects.
constexpr int32_t kShowMinimisedInactive = 7;
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowInactive = 8;

constexpr int32_t kLargestDecimation = 531441;  // 3 to the 12th: the deepest stage plan
constexpr int32_t kSmallestChunk = 256;
constexpr int32_t kLargestChunk = 4096;

// "/fs" takes the executable path whole: quoted, it must fit in the 255 characters of the
// restart command.
constexpr size_t kExecutablePathBuffer = kRestartCommandLimit - 2 + 1;

// The problems of the parse under way, and the token being applied; null outside a parse or
// when the caller collects none.
OptionProblems* collected = nullptr;
const char* tokenStart = nullptr;
const char* acceptedValues = "";
const char* optionName = "";
CommandLineOrigin parseOrigin = CommandLineOrigin::Forwarded;

void Collect(OptionProblemKind kind) {
    if (collected == nullptr) {
        return;
    }
    if (collected->count == kMostOptionProblems) {
        ++collected->more;
        return;
    }
    OptionProblem& problem = collected->items[collected->count++];
    problem.kind = kind;
    problem.accepted = kind == OptionProblemKind::IllegalValue ? acceptedValues : "";
    problem.name = kind == OptionProblemKind::IllegalValue ? optionName : "";
    size_t length = 0;
    while (length + 1 < sizeof problem.token && tokenStart[length] != ' ' && tokenStart[length] != '\0') {
        problem.token[length] = tokenStart[length];
        ++length;
    }
    problem.token[length] = '\0';
}

void RejectValue() {
    lastStatus = ERR_ILLEGAL_PARAMETER;
    Collect(OptionProblemKind::IllegalValue);
}

// The sample formats that the file writer knows: 8-bit and 16-bit integer, 32-bit and
// 64-bit float.
bool IsKnownOutputFormat(int32_t code) {
    return code == 1 || code == 2 || code == 5 || code == 6;
}

void ApplyShow(const char*& cursor) {
    switch (ReadInteger(cursor)) {
        case 0:
            settings.showMode = kShowMinimisedInactive;
            break;
        case 1:
            settings.showMode = kShowNormal;
            break;
        case 2:
            settings.showMode = kShowInactive;
            break;
        default:
            RejectValue();
            break;
    }
}

void ApplyDisplay(const char*& cursor) {
    settings.displayMode = TruncateToInt32(ReadReal(cursor));
}

// The input rate is fixed by the serial stream, so every value is refused.
void ApplySampleRate(const char*& cursor) {
    ReadInteger(cursor);
    RejectValue();
}

void ApplyDecimation(const char*& cursor) {
    const int32_t factor = ReadInteger(cursor);
    if (factor >= 1 && factor <= kLargestDecimation) {
        settings.decimationFactor = factor;
    } else {
        RejectValue();
    }
}

void ApplyCenterFrequency(const char*& cursor) {
    settings.centerFrequency = ReadReal(cursor);
}

void ApplyChunk(const char*& cursor) {
    const int32_t chunk = ReadInteger(cursor);
    if (chunk >= kSmallestChunk && chunk <= kLargestChunk) {
        acquisitionState.chunkSize.store(chunk);
    } else {
        RejectValue();
    }
}

void ApplyChannels(const char*& cursor) {
    const int32_t channels = ReadInteger(cursor);
    if (channels == 1 || channels == 2) {
        settings.channelCount = channels;
    } else {
        RejectValue();
    }
}

void ApplyOutputFormat(const char*& cursor) {
    const int32_t format = ReadInteger(cursor);
    if (IsKnownOutputFormat(format)) {
        settings.outputFormat = format;
    } else {
        RejectValue();
    }
}

void ApplySigned(const char*& cursor) {
    StoreSignedSamples(TruncateToInt32(ReadReal(cursor)));
}

void ApplyGain(const char*& cursor) {
    settings.outputGain = ReadReal(cursor);
}

// Kept so that command lines naming the test signal still parse; it has no effect.
void ApplyTestSignal(const char*& cursor) {
    ReadReal(cursor);
}

// At start, a file-name value that is empty is refused with what the option takes.
bool RefusedAsEmpty(const char* cursor, const char* accepted) {
    const bool empty = *cursor == '\0' || *cursor == ' ' || std::strncmp(cursor, "\"\"", 2) == 0;
    if (parseOrigin != CommandLineOrigin::Start || !empty) {
        return false;
    }
    acceptedValues = accepted;
    RejectValue();
    return true;
}

void ApplyOutputFile(const char*& cursor) {
    if (RefusedAsEmpty(cursor, "a file name")) {
        return;
    }
    CopyFileNameArgument(cursor, settings.outputFileName, kFileNameLimit);
}

void ApplyPort(const char*& cursor) {
    CopyFileNameArgument(cursor, settings.portName, kPortNameLimit);
}

void ApplyLogFile(const char*& cursor) {
    CopyFileNameArgument(cursor, settings.logFileName, kFileNameLimit);
}

void ApplyMetricsFile(const char*& cursor) {
    CopyFileNameArgument(cursor, settings.metricsFileName, kFileNameLimit);
}

void ApplyMetadata(const char*& cursor) {
    const int32_t metadata = ReadInteger(cursor);
    if (metadata == 0 || metadata == 1) {
        settings.handOffMetadata = metadata;
    } else {
        RejectValue();
    }
}

void ApplyArchiveFolder(const char*& cursor) {
    if (RefusedAsEmpty(cursor, "a folder; once running, \"/archive=\" switches the archive off")) {
        return;
    }
    CopyFileNameArgument(cursor, settings.archiveFolder, kFileNameLimit);
}

// A day holds a whole number of recordings only for rotations that divide it; any length from a
// second to a day is taken, the boundaries being multiples of it since 1970-01-01 UTC.
void ApplyRotate(const char*& cursor) {
    const int32_t seconds = ReadInteger(cursor);
    if (seconds >= 1 && seconds <= 86400) {
        settings.archiveRotateSeconds = seconds;
    } else {
        RejectValue();
    }
}

void ApplyKeep(const char*& cursor) {
    const int32_t days = ReadInteger(cursor);
    if (days >= 0 && days <= 36500) {
        settings.archiveKeepDays = days;
    } else {
        RejectValue();
    }
}

void ApplyKeepSize(const char*& cursor) {
    const int64_t bytes = ReadByteCount(cursor);
    if (bytes >= 0) {
        settings.archiveKeepBytes = bytes;
    } else {
        RejectValue();
    }
}

void ApplyHandOff(const char*& cursor) {
    const int32_t handOff = ReadInteger(cursor);
    if (handOff == 0 || handOff == 1) {
        settings.handOff = handOff;
    } else {
        RejectValue();
    }
}

void ApplyMinSize(const char*& cursor) {
    settings.minFileSize = ReadSize(cursor);
}

void ApplyMaxSize(const char*& cursor) {
    settings.maxFileSize = ReadSize(cursor);
}

// The bare option switches the mode on; a value out of range is ignored without a status.
void ApplyDcReject(const char*& cursor) {
    if (*cursor != '=') {
        acquisitionState.dcRejectMode.store(1);
        return;
    }
    ++cursor;
    const int32_t mode = ReadInteger(cursor);
    if (mode >= 0 && mode <= 2) {
        acquisitionState.dcRejectMode.store(mode);
    }
}

// The temporary name must differ from the output name, or a hand-off would rename the file
// onto itself: a last suffix ".tmp" becomes ".tem", any other (or none) becomes ".tmp"; the
// temporary file lies in the output file's folder. A name near the length limit loses the
// end of its stem so that the suffix still fits.
void DeriveTempFileName() {
    const char* outputName = settings.outputFileName;
    const char* lastDot = FileNameSuffix(outputName);
    const size_t stemLength =
        lastDot != nullptr ? static_cast<size_t>(lastDot - outputName) : std::strlen(outputName);
    const char* suffix = lastDot != nullptr && std::strcmp(lastDot, ".tmp") == 0 ? ".tem" : ".tmp";
    const size_t suffixLength = std::strlen(suffix);
    const size_t keptStem = std::min(stemLength, static_cast<size_t>(kFileNameLimit) - suffixLength);
    std::memcpy(settings.tempFileName, outputName, keptStem);
    std::memcpy(settings.tempFileName + keptStem, suffix, suffixLength + 1);
}

// The closing steps of every parse that leaves this program running: the size bounds agree,
// and the temporary name follows the output name.
void CompleteSettings() {
    // A maximum of 0 or less sets no limit, and stays so.
    if (settings.maxFileSize > 0) {
        settings.maxFileSize = std::max(settings.maxFileSize, settings.minFileSize);
    }
    DeriveTempFileName();
}

// Starts this program again with every option that follows, then ends this one. When the new
// program cannot be started, this one keeps running on the options given before "/fs" (those
// after it belong to the restart) and says so.
void ApplyRestart(const char*& cursor) {
    char path[kExecutablePathBuffer];
    // Without its own whole path a restart could only guess a program name, and might start
    // another program.
    if (!processOperations.getOwnExecutablePath(path, sizeof path)) {
        SetStatusWithReason(ERR_RESTART_FAILED, nullptr, 0);
        CompleteSettings();
        return;
    }
    char command[kRestartCommandLimit + 1];
    BuildRestartCommand(path, cursor, command);
    if (!processOperations.startProgram(command)) {
        SetStatusWithReason(ERR_RESTART_FAILED, path, 0);
        CompleteSettings();
        return;
    }
    processOperations.requestQuit(0);
}

void ApplyQuit(const char*&) {
    processOperations.requestQuit(0);
}

// How far an option's value carries its token, as the parse consumes it: where a command line
// too long for its bound may be cut without cutting an option.
enum class ValueReach {
    Word,      // to the next blank
    Number,    // the number reads skip white space: with nothing but white space behind the
               // name, the value is read from the next token, which then belongs to this one
    FileName,  // a value in double quotes runs to the closing quote, blanks included
    DcReject,  // a number only behind "=" (then as Number); without "=" no value is read
    Restart,   // to the end of the name: what follows is the restart's own command line
};

struct Option {
    const char* name;
    // For a rejected value: what the option takes; null for an option that rejects nothing.
    const char* accepted;
    // An "=" right behind the name is skipped before the value is read.
    bool skipsEquals;
    // The parse ends right after the option, without its final steps.
    bool endsParse;
    ValueReach reach;
    void (*apply)(const char*& cursor);
};

// Names are matched as prefixes in this order, so "/chunk" must precede "/ch", and any
// other word that begins with "/ch" is "/ch".
constexpr Option kOptions[] = {
    {"/show", "0, 1 or 2", true, false, ValueReach::Number, ApplyShow},
    {"/display", nullptr, true, false, ValueReach::Number, ApplyDisplay},
    {"/sr", "none: the input rate is fixed at 2500", true, false, ValueReach::Number, ApplySampleRate},
    {"/dec", "1 to 531441", true, false, ValueReach::Number, ApplyDecimation},
    {"/fc", nullptr, true, false, ValueReach::Number, ApplyCenterFrequency},
    {"/chunk", "256 to 4096", true, false, ValueReach::Number, ApplyChunk},
    {"/ch", "1 or 2", true, false, ValueReach::Number, ApplyChannels},
    {"/dt", "1, 2, 5 or 6", true, false, ValueReach::Number, ApplyOutputFormat},
    {"/signed", nullptr, true, false, ValueReach::Number, ApplySigned},
    {"/gain", nullptr, true, false, ValueReach::Number, ApplyGain},
    {"/testsig", nullptr, true, false, ValueReach::Number, ApplyTestSignal},
    {"/of", nullptr, true, false, ValueReach::FileName, ApplyOutputFile},
    {"/port", nullptr, true, false, ValueReach::FileName, ApplyPort},
    {"/minsize", nullptr, true, false, ValueReach::Number, ApplyMinSize},
    {"/maxsize", nullptr, true, false, ValueReach::Number, ApplyMaxSize},
    {"/dc_reject", nullptr, false, false, ValueReach::DcReject, ApplyDcReject},
    {"/log", nullptr, true, false, ValueReach::FileName, ApplyLogFile},
    {"/metrics", nullptr, true, false, ValueReach::FileName, ApplyMetricsFile},
    {"/meta", "0 or 1", true, false, ValueReach::Number, ApplyMetadata},
    {"/archive", nullptr, true, false, ValueReach::FileName, ApplyArchiveFolder},
    {"/rotate", "1 to 86400", true, false, ValueReach::Number, ApplyRotate},
    {"/keepsize", "0, or a size such as 500M or 20G", true, false, ValueReach::Number, ApplyKeepSize},
    {"/keep", "0 to 36500", true, false, ValueReach::Number, ApplyKeep},
    {"/handoff", "0 or 1", true, false, ValueReach::Number, ApplyHandOff},
    {"/fs", nullptr, false, true, ValueReach::Restart, ApplyRestart},
    {"/quit", nullptr, false, true, ValueReach::Word, ApplyQuit},
};

// The option whose name begins the token (of which `available` characters may be read).
const Option* FindOption(const char* token, size_t available) {
    for (const Option& option : kOptions) {
        const size_t nameLength = std::strlen(option.name);
        if (available >= nameLength && std::memcmp(token, option.name, nameLength) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// White space that the number reads skip, besides the blank (which separates tokens).
bool IsOtherSpace(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t WordEnd(const char* text, size_t length, size_t at) {
    while (at < length && text[at] != ' ') {
        ++at;
    }
    return at;
}

size_t NextTokenStart(const char* text, size_t length, size_t at) {
    while (at < length && text[at] == ' ') {
        ++at;
    }
    return at;
}

// Where the token that starts at `start` (not a blank) ends, as the parse consumes it.
size_t TokenEnd(const char* text, size_t length, size_t start) {
    for (;;) {
        const Option* option = FindOption(text + start, length - start);
        if (option == nullptr) {
            return WordEnd(text, length, start);
        }
        size_t at = start + std::strlen(option->name);
        if (option->skipsEquals && at < length && text[at] == '=') {
            ++at;
        }
        switch (option->reach) {
            case ValueReach::Word:
                return WordEnd(text, length, at);
            case ValueReach::Restart:
                return at;
            case ValueReach::FileName:
                if (at < length && text[at] == '"') {
                    const void* closing = std::memchr(text + at + 1, '"', length - at - 1);
                    if (closing == nullptr) {
                        return length;
                    }
                    at = static_cast<size_t>(static_cast<const char*>(closing) - text) + 1;
                }
                return WordEnd(text, length, at);
            case ValueReach::DcReject:
                if (at >= length || text[at] != '=') {
                    return WordEnd(text, length, at);
                }
                ++at;
                [[fallthrough]];
            case ValueReach::Number: {
                while (at < length && IsOtherSpace(text[at])) {
                    ++at;
                }
                if (at < length && text[at] != ' ') {
                    return WordEnd(text, length, at);
                }
                const size_t next = NextTokenStart(text, length, at);
                if (next == length) {
                    return at;
                }
                start = next;  // the value is read from there: this token ends where that one does
                break;
            }
        }
    }
}

}  // namespace

size_t WholeTokensLength(const char* text, size_t length, size_t bound) {
    if (length <= bound) {
        return length;
    }
    size_t kept = 0;
    for (size_t start = NextTokenStart(text, length, 0); start < length;
         start = NextTokenStart(text, length, kept)) {
        const size_t end = TokenEnd(text, length, start);
        if (end > bound) {
            break;
        }
        kept = end;
    }
    return kept;
}

void CopyFileNameArgument(const char*& cursor, char* destination, int limit) {
    int copied = 0;
    if (*cursor == '"') {
        ++cursor;
        while (copied < limit && *cursor != '"' && *cursor != '\0') {
            destination[copied++] = *cursor++;
        }
        if (*cursor == '"') {
            ++cursor;
        }
    } else {
        while (copied<limit&& static_cast<unsigned char>(*cursor)> ' ') {
            destination[copied++] = *cursor++;
        }
    }
    destination[copied] = '\0';
}

void FormatOptionProblem(const OptionProblem& problem, char* text, size_t size) {
    if (problem.kind == OptionProblemKind::UnknownOption) {
        std::snprintf(text, size, "unknown option \"%s\"", problem.token);
        return;
    }
    const int length = std::snprintf(text, size, "option \"%s\": illegal parameter value (%s)", problem.token,
                                     problem.accepted);
    // The names are matched as prefixes: a misspelt longer name is taken for a shorter one.
    const size_t nameLength = std::strlen(problem.name);
    const char next = std::strncmp(problem.token, problem.name, nameLength) == 0 ? problem.token[nameLength] : '\0';
    const bool runsOn = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_';
    if (runsOn && length > 0 && static_cast<size_t>(length) < size) {
        std::snprintf(text + length, size - static_cast<size_t>(length), "; taken as \"%s\" with the value \"%s\"",
                      problem.name, problem.token + nameLength);
    }
}

SeparateValue SeparateValueOf(const char* word) {
    for (const Option& option : kOptions) {
        if (std::strcmp(word, option.name) != 0) {
            continue;
        }
        switch (option.reach) {
            case ValueReach::Number:
                return SeparateValue::Number;
            case ValueReach::FileName:
                return SeparateValue::FileName;
            case ValueReach::Word:
            case ValueReach::DcReject:
            case ValueReach::Restart:
                return SeparateValue::None;
        }
    }
    return SeparateValue::None;
}

namespace {

// Each token in turn; false when an option ended the parse.
bool ApplyTokens(const char* text) {
    const char* cursor = text;
    while (*cursor != '\0') {
        // Only blanks separate options; a tab belongs to the token.
        while (*cursor == ' ') {
            ++cursor;
        }
        if (*cursor == '\0') {
            break;
        }
        tokenStart = cursor;
        const Option* option = FindOption(cursor, std::strlen(cursor));
        if (option == nullptr) {
            lastStatus = ERR_UNKNOWN_COMMAND;
            Collect(OptionProblemKind::UnknownOption);
        } else {
            acceptedValues = option->accepted != nullptr ? option->accepted : "";
            optionName = option->name;
            cursor += std::strlen(option->name);
            if (option->skipsEquals && *cursor == '=') {
                ++cursor;
            }
            option->apply(cursor);
            if (option->endsParse) {
                return false;
            }
        }
        // Whatever follows the value inside the same token is ignored.
        while (*cursor != ' ' && *cursor != '\0') {
            ++cursor;
        }
    }
    return true;
}

}  // namespace

void ParseCommandLine(const char* text, OptionProblems* problems, CommandLineOrigin origin) {
    if (problems != nullptr) {
        *problems = OptionProblems{};
    }
    collected = problems;
    parseOrigin = origin;
    const bool toTheEnd = ApplyTokens(text);
    collected = nullptr;
    parseOrigin = CommandLineOrigin::Forwarded;
    if (toTheEnd) {
        CompleteSettings();
    }
}

CommandLineOutline OutlineCommandLine(const char* text) {
    CommandLineOutline outline;
    const char* cursor = text;
    while (*cursor != '\0') {
        while (*cursor == ' ') {
            ++cursor;
        }
        const Option* option = FindOption(cursor, std::strlen(cursor));
        if (option != nullptr) {
            cursor += std::strlen(option->name);
            if (option->skipsEquals && *cursor == '=') {
                ++cursor;
            }
            // The options that matter here, known by what they apply. A number read moves the
            // cursor at most over a number, which no option's token begins with; a file name
            // in quotes may hold blanks, so it is read as the parse reads it.
            if (option->apply == ApplyQuit) {
                outline.quits = true;
                return outline;
            }
            if (option->apply == ApplyRestart) {
                return outline;
            }
            if (option->apply == ApplyPort) {
                CopyFileNameArgument(cursor, outline.portName, kPortNameLimit);
                outline.namesPort = true;
            } else if (option->reach == ValueReach::FileName) {
                char ignored[kFileNameLimit + 1];
                CopyFileNameArgument(cursor, ignored, kFileNameLimit);
            }
            outline.namesDecimation = outline.namesDecimation || option->apply == ApplyDecimation;
            outline.namesCenterFrequency = outline.namesCenterFrequency || option->apply == ApplyCenterFrequency;
        }
        while (*cursor != ' ' && *cursor != '\0') {
            ++cursor;
        }
    }
    return outline;
}
