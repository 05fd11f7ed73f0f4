#include "tools/replay_options.h"

#include "tools/option_values.h"

const char* const kReplayUsage =
    "Usage: replay [options] INPUT\n"
    "Runs a recorded serial byte stream through the program's own frame decoder and\n"
    "decimating buffer, configured as the program configures them at launch (ring of 4096\n"
    "samples, 2500 samples/s in, two channels), and writes every sample that comes out.\n"
    "\n"
    "  --dec N        total decimation factor, 1 to 531441 (default 1)\n"
    "  --fc HZ        centre frequency; above 0 mixes down to I/Q pairs (default 0)\n"
    "  --signed       signed scaling of the 12-bit values (v*16 - 32768; default v*8)\n"
    "  --chunk N      decoder chunk size in components, 256 to 4096 (default 2048)\n"
    "  --format F     1 (8-bit offset), 2 (16-bit), 5 (32-bit float), 6 (64-bit float):\n"
    "                 a raw little-endian sample file as the program writes it;\n"
    "                 text (default): one sample per line, components separated by spaces\n"
    "  --output FILE  where to write (default: standard output, text only)\n"
    "  --help         show this text\n"
    "As in the program, frames still staged in the decoder when the input ends (fewer\n"
    "than one chunk) are not passed on. A summary goes to standard error.\n";

namespace {

bool ReadFormat(const std::string& text, int32_t& format) {
    if (text == "text") {
        format = 0;
        return true;
    }
    return (text == "1" || text == "2" || text == "5" || text == "6") &&
           ReadWholeInteger(text.c_str(), 1, 6, format);
}

bool ApplyValueOption(const std::string& name, const char* value, ReplayOptions& options) {
    if (name == "--dec") return ReadWholeInteger(value, 1, 531441, options.decimation);
    if (name == "--fc") return ReadWholeReal(value, options.centerFrequency);
    if (name == "--chunk") return ReadWholeInteger(value, 256, 4096, options.chunkSize);
    if (name == "--format") return ReadFormat(value, options.format);
    if (name == "--output") {
        options.outputPath = value;
        return true;
    }
    return false;
}

}  // namespace

bool ParseReplayOptions(int argc, char** argv, ReplayOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help")
            options.help = true;
        else if (name == "--signed")
            options.signedSamples = true;
        else if (name.rfind("--", 0) != 0 && options.inputPath.empty())
            options.inputPath = name;
        else if (i + 1 < argc && ApplyValueOption(name, argv[i + 1], options))
            ++i;
        else {
            error = "bad option, value or extra argument: " + name;
            return false;
        }
    }
    if (options.help) return true;
    if (options.inputPath.empty()) {
        error = "no input file";
        return false;
    }
    if (options.format != 0 && options.outputPath.empty()) {
        error = "a raw sample format needs --output FILE";
        return false;
    }
    return true;
}
