/*
 * Turns the consumer's command line into a ConsumerOptions and holds the help text for it. A table
 * pairs each option with a callback that writes straight into the caller's struct, so an option
 * not given keeps its default from the header. Two checks of the capture name against the names
 * files are taken from then follow. A refusal returns false with its text in `problem`, and the
 * struct may be partly filled by then, so it is for use only after true.
 */
#include "tools/example_consumer_options.h"

#include <vector>

#include "tools/consumer_take.h"
#include "tools/option_values.h"
#include "tools/same_file.h"

// Defaults and limits are written out by hand here: they repeat the member initialisers of
// ConsumerOptions and the ranges in the table below, and the 5 s repeats kBusySeconds of the
// consumer. A change to one needs the other.
const char* const kConsumerUsage =
    "Usage: example_consumer [options]\n"
    "Takes the files a producer hands over: waits for the watched file, appends its bytes\n"
    "to the capture file, removes it, and repeats. Prints each file taken and a summary.\n"
    "\n"
    "  --watch PATH     file to take (default audio.dat)\n"
    "  --capture PATH   file to append the bytes to (default capture.raw)\n"
    "  --count N        stop after N files; 0: no limit (default)\n"
    "  --seconds S      stop after S seconds; 0: until stopped (default)\n"
    "  --poll-ms MS     pause between two looks for the file (default 20)\n"
    "  --meta DIR       take each file's metadata too (velmar /meta=1): the watched name\n"
    "                   with .sigmf-meta for its extension, present when the file appears,\n"
    "                   is moved first into DIR (made if missing) as\n"
    "                   CAPTURE-at-OFFSET.sigmf-meta (CAPTURE the capture's file name,\n"
    "                   OFFSET the byte where the file's data begin in it)\n"
    "  --quiet          print only the summary\n"
    "  --help           show this text\n"
    "  --version        show the version (that of velmar) and exit\n"
    "A file is taken under a private name first (the watched name with \".taking\"), and\n"
    "before its bytes are appended, the capture's size is noted in a journal (the capture's\n"
    "name with \".journal\"). A start that finds a file left under the private name by a run\n"
    "that was ended appends it only if the capture does not hold it yet (it cuts back a\n"
    "capture that holds only part of it): no file is appended twice, none is lost.\n"
    "A file that may not be taken or removed yet (access refused: on Windows the\n"
    "producer's rename, or a virus scanner, may hold it a moment) is tried again for 5 s.\n"
    "A signal (Ctrl-C, SIGTERM) stops it too. Every line begins with the local time\n"
    "(2026-12-17T12:34:56.789+01:00); the summary line reads\n"
    "  TIME files N bytes B\n"
    "Exit status: 0 done, 1 failed (a file could not be taken or appended), 2 refused\n"
    "command line (also a capture file that is the watched file).\n";

namespace {

// Refuses an empty name, but `name` has been overwritten by then; `text` must not be null. For
// --meta an empty folder means that no metadata are taken, so accepting one would quietly turn the
// option off.
bool ReadName(const char* text, std::string& name) {
    name = text;
    return !name.empty();
}

}  // namespace

bool ParseConsumerOptions(int argc, char** argv, ConsumerOptions& options, std::string& problem) {
    // The table's --seconds is stored first and tested after; NaN fails that comparison just as a
    // negative number does. --poll-ms starts at 1: with 0 the pause would return at once and the
    // consumer would spin while no file is there.
    ConsumerOptions& o = options;
    const std::vector<ToolOption> table = {
        {"--help", nullptr,
         [&](const char*) {
             o.help = true;
             return true;
         }},
        {"--version", nullptr,
         [&](const char*) {
             o.version = true;
             return true;
         }},
        {"--quiet", nullptr,
         [&](const char*) {
             o.quiet = true;
             return true;
         }},
        {"--watch", "a file name", [&](const char* v) { return ReadName(v, o.watchedFile); }},
        {"--capture", "a file name", [&](const char* v) { return ReadName(v, o.captureFile); }},
        {"--count", "a whole number, 0 or more (0: no limit)",
         [&](const char* v) { return ReadWholeInteger(v, 0, INT64_MAX, o.maxFiles); }},
        {"--seconds", "a number of seconds, 0 or more (0: until stopped)",
         [&](const char* v) { return ReadWholeReal(v, o.maxSeconds) && o.maxSeconds >= 0.0; }},
        {"--meta", "a folder", [&](const char* v) { return ReadName(v, o.metaFolder); }},
        {"--poll-ms", "a whole number of milliseconds from 1 to 60000",
         [&](const char* v) { return ReadWholeInteger(v, 1, 60000, o.pollMilliseconds); }},
    };
    // The names are compared only after this, as --capture may stand before --watch and defaults
    // count too: `--watch capture.raw` alone is held against the default capture.raw. With --help
    // or --version main exits before opening a file, so the comparisons are skipped.
    if (!ReadToolOptions(argc, argv, table, {}, problem)) return false;
    // Appending a file to itself and then removing it would lose every byte taken.
    if (!o.help && !o.version && NameTheSameFile(o.watchedFile, o.captureFile)) {
        problem = RefusedValue("--capture", o.captureFile, "a file other than the watched file");
        return false;
    }
    // Nor into the name each file is taken under on its way into the capture.
    if (!o.help && !o.version && NameTheSameFile(o.watchedFile + kTakingSuffix, o.captureFile)) {
        // For `--watch in.dat` the name compared is in.dat.taking.
        problem =
            RefusedValue("--capture", o.captureFile, "a file other than the name files are taken under");
        return false;
    }
    return true;
}
