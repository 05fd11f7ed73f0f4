#include "app/option_report.h"

#include <cstdio>

#include "health/event_notes.h"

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
