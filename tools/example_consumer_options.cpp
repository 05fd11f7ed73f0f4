#include "tools/example_consumer_options.h"

#include <cstring>

#include "tools/option_values.h"

const char* const kConsumerUsage =
    "Usage: example_consumer [options]\n"
    "Takes the files a producer hands over: waits for the watched file, appends its bytes\n"
    "to the capture file, removes it, and repeats. Prints each file taken and a summary.\n"
    "\n"
    "  --watch PATH     file to take (default audio.dat)\n"
    "  --capture PATH   file to append the bytes to (default capture.raw)\n"
    "  --count N        stop after N files (default: no limit)\n"
    "  --seconds S      stop after S seconds (default: no limit)\n"
    "  --poll-ms MS     pause between two looks for the file (default 20)\n"
    "  --quiet          print only the summary\n"
    "  --help           show this text\n"
    "A signal (Ctrl-C, SIGTERM) stops it too. The summary line reads\n"
    "  files N bytes B\n";

namespace {

bool ApplyValue(const char* name, const char* value, ConsumerOptions& options) {
    int64_t number = 0;
    if (std::strcmp(name, "--watch") == 0) {
        options.watchedFile = value;
        return true;
    }
    if (std::strcmp(name, "--capture") == 0) {
        options.captureFile = value;
        return true;
    }
    if (std::strcmp(name, "--count") == 0 && ReadWholeInteger(value, 0, INT64_MAX, number)) {
        options.maxFiles = number;
        return true;
    }
    if (std::strcmp(name, "--seconds") == 0) {
        return ReadWholeReal(value, options.maxSeconds) && options.maxSeconds >= 0.0;
    }
    if (std::strcmp(name, "--poll-ms") == 0 && ReadWholeInteger(value, 1, 60000, number)) {
        options.pollMilliseconds = static_cast<int32_t>(number);
        return true;
    }
    return false;
}

}  // namespace

bool ParseConsumerOptions(int argc, char** argv, ConsumerOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (std::strcmp(name, "--help") == 0) {
            options.help = true;
            continue;
        }
        if (std::strcmp(name, "--quiet") == 0) {
            options.quiet = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string("missing value or unknown option: ") + name;
            return false;
        }
        const char* value = argv[++i];
        if (!ApplyValue(name, value, options)) {
            error = std::string("bad option or value: ") + name + " " + value;
            return false;
        }
    }
    if (options.watchedFile.empty() || options.captureFile.empty() ||
        options.watchedFile == options.captureFile) {
        error = "the watched and the capture file must be two different, non-empty names";
        return false;
    }
    return true;
}
