#include "tools/capture_report_options.h"

#include <cstring>

#include "tools/capture_samples.h"
#include "tools/option_values.h"

const char* const kReportUsage =
    "Usage: capture_report --capture PATH [options]\n"
    "Reports on a capture the example consumer collected from the program: files, bytes,\n"
    "samples, the sample rate the program reports beside the rate that arrived, and per\n"
    "channel the peak, the mean, the RMS and the strongest frequency.\n"
    "\n"
    "  --capture PATH    the capture file (every handed-over file, in order)\n"
    "  --arrivals PATH   the consumer's output, each line prefixed with the time it was\n"
    "                    printed in seconds (\"T file N: B bytes\"): gives the measured rate\n"
    "  --format CODE     sample format the program wrote (/dt): 1, 2, 5 or 6 (default 2)\n"
    "  --dec N           the program's decimation (/dec, default 1)\n"
    "  --fc HZ           the program's centre frequency (/fc, default 0)\n"
    "  --plot-data PFX   write PFX.wave (a stretch of both channels) and PFX.spectrum\n"
    "  --stretch S       length of that stretch in seconds (default 0.2)\n"
    "  --help            show this text\n";

bool ParseReportOptions(int argc, char** argv, ReportOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (std::strcmp(name, "--help") == 0) {
            options.help = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string("missing value or unknown option: ") + name;
            return false;
        }
        const char* value = argv[++i];
        bool understood = true;
        if (std::strcmp(name, "--capture") == 0) {
            options.captureFile = value;
        } else if (std::strcmp(name, "--arrivals") == 0) {
            options.arrivalLog = value;
        } else if (std::strcmp(name, "--plot-data") == 0) {
            options.plotDataPrefix = value;
        } else if (std::strcmp(name, "--format") == 0) {
            understood =
                ReadWholeInteger(value, 0, 255, options.formatCode) && FindSampleFormat(options.formatCode);
        } else if (std::strcmp(name, "--dec") == 0) {
            understood = ReadWholeInteger(value, 1, 531441, options.decimation);
        } else if (std::strcmp(name, "--fc") == 0) {
            understood = ReadWholeReal(value, options.centerFrequency);
        } else if (std::strcmp(name, "--stretch") == 0) {
            understood = ReadWholeReal(value, options.stretchSeconds) && options.stretchSeconds > 0.0;
        } else {
            understood = false;
        }
        if (!understood) {
            error = std::string("bad option or value: ") + name + " " + value;
            return false;
        }
    }
    if (!options.help && options.captureFile.empty()) {
        error = "--capture is required";
        return false;
    }
    return true;
}
