/*
 * Turns the command line of capture_report into a ReportOptions, or refuses it with a problem
 * text. ParseReportOptions builds a table whose lambdas check a value and store it straight into
 * the caller's options, and ReadToolOptions applies that table to the arguments. Rules that
 * involve several options at once are checked after the table has been read, because an option may
 * come before or after the one it depends on.
 */
#include "tools/capture_report_options.h"

#include <vector>

#include "sigmf/sigmf_file.h"
#include "tools/capture_samples.h"
#include "tools/option_values.h"

// The defaults named in this text (format 2, decimation 1, centre frequency 0, stretch 0.2) come
// from the member initialisers of ReportOptions; a change there has to be repeated here.
const char* const kReportUsage =
    "Usage: capture_report --capture PATH [options]\n"
    "Reports on a capture the example consumer collected from the program: files, bytes,\n"
    "samples, the sample rate the program reports beside the rate that arrived, and per\n"
    "channel the peak, the mean, the RMS and the strongest frequency.\n"
    "\n"
    "  --capture PATH    the capture file (every handed-over file, in order), or a SigMF\n"
    "                    recording (its .sigmf-meta or .sigmf-data), whose metadata give\n"
    "                    the format, channels, layout, rate and centre frequency\n"
    "  --arrivals PATH   the consumer's output, each line prefixed with the time it was\n"
    "                    printed in seconds (\"T STAMP file N: B bytes\"): gives the measured\n"
    "                    rate\n"
    "  --format CODE     sample format the program wrote (/dt): 1, 2, 5 or 6 (default 2)\n"
    "  --dec N           the program's decimation (/dec, default 1)\n"
    "  --fc HZ           the program's centre frequency (/fc, default 0)\n"
    "                    (these three are not given for a SigMF recording)\n"
    "  --plot-data PFX   write PFX.wave (a stretch of both channels) and PFX.spectrum\n"
    "  --stretch S       length of that stretch in seconds (default 0.2)\n"
    "  --help            show this text\n"
    "  --version         show the version (that of velmar) and exit\n"
    "A capture whose size is not a whole number of samples of the format is refused; a\n"
    "warning on standard error counts float values beyond +-32768 (the program's scale)\n"
    "and values that are not a number.\n"
    "Exit status: 0 done, 1 failed (a file, a capture that does not fit its format),\n"
    "2 refused command line.\n";

namespace {

// Refusing an empty name lets an empty string in ReportOptions mean that the option was not given.
bool ReadName(const char* text, std::string& name) {
    name = text;
    return !name.empty();
}

// The size test has to come first: with a text shorter than the ending the unsigned subtraction
// would wrap round, and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool ParseReportOptions(int argc, char** argv, ReportOptions& options, std::string& problem) {
    ReportOptions& o = options;
    // Needed because the stored values cannot show whether an option was given: --format 2 leaves
    // formatCode at its default.
    std::string layoutOption;  // the last of --format, --dec and --fc given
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
        {"--capture", "a file name", [&](const char* v) { return ReadName(v, o.captureFile); }},
        {"--arrivals", "a file name", [&](const char* v) { return ReadName(v, o.arrivalLog); }},
        {"--plot-data", "a file name prefix", [&](const char* v) { return ReadName(v, o.plotDataPrefix); }},
        {"--format", "1, 2, 5 or 6",
         [&](const char* v) {
             layoutOption = "--format";
             // FindSampleFormat decides which codes count: 3 lies between 0 and 255 but is
             // refused, as no entry has that code.
             return ReadWholeInteger(v, 0, 255, o.formatCode) && FindSampleFormat(o.formatCode) != nullptr;
         }},
        {"--dec", "a whole number from 1 to 531441",
         [&](const char* v) {
             layoutOption = "--dec";
             return ReadWholeInteger(v, 1, 531441, o.decimation);
         }},
        {"--fc", "a real number of hertz",
         [&](const char* v) {
             layoutOption = "--fc";
             return ReadWholeReal(v, o.centerFrequency);
         }},
        {"--stretch", "a number of seconds above 0",
         [&](const char* v) { return ReadWholeReal(v, o.stretchSeconds) && o.stretchSeconds > 0.0; }},
    };
    if (!ReadToolOptions(argc, argv, table, {}, problem)) return false;
    // --help and --version need no capture, so they lift the requirement.
    if (!o.help && !o.version && o.captureFile.empty()) {
        problem = "--capture: no capture file given; --capture PATH is required";
        return false;
    }
    // Goes by the end of the name alone, with upper and lower case distinct; no file is opened
    // here.
    o.sigmf = EndsWith(o.captureFile, kSigmfMetaExtension) || EndsWith(o.captureFile, kSigmfDataExtension);
    // Only one option is named even if several clash: --dec 2 followed by --fc 100 is reported as
    // --fc.
    if (o.sigmf && !layoutOption.empty()) {
        problem =
            layoutOption + ": a SigMF recording's metadata say how it was made; give no " + layoutOption;
        return false;
    }
    return true;
}
