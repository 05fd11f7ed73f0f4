/*
 * Puts the command line's problems into words for the event log; only text left out for its length
 * also sets the status here.
 */
#include "app/option_report.h"

#include <cstdio>

#include "base/settings.h"
#include "health/event_notes.h"
#include "output/status_codes.h"

void LogOptionProblems(const OptionProblems& problems, const char* prefix) {
    char words[kOptionProblemTextSize];
    char line[kOptionProblemTextSize + 64];
    for (int i = 0; i < problems.count; ++i) {
        FormatOptionProblem(problems.items[i], words, sizeof words);
        std::snprintf(line, sizeof line, "%s%s", prefix, words);
        AddEventNote(line);
    }
    if (problems.more > 0) {
        std::snprintf(line, sizeof line, "%s%d more problem(s) in the command line", prefix, problems.more);
        AddEventNote(line);
    }
}

void ReportLeftOutTokens(const char* leftOut) {
    if (*leftOut == '\0') return;
    char line[kOptionProblemTextSize + 64];
    // The left-out tokens can be longer than the buffer; snprintf then cuts them at its end, so
    // the log and the status carry the same shortened line.
    std::snprintf(line, sizeof line, "command line longer than %d characters; left out: %s", kCommandLineLimit,
                  leftOut);
    AddEventNote(line);
    SetStatusWithReason(ERR_ILLEGAL_PARAMETER, line, 0);
}
