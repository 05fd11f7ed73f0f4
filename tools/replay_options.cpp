/*
 * Turns the command line into a ReplayOptions in two steps. First a table of lambdas, handed to
 * ReadToolOptions, stores each value straight into the caller's struct; then the rules that tie
 * several options together are checked, once all of them are known, so their order on the command
 * line does not matter. A refusal can leave the struct partly filled, so its values count only
 * after a true return.
 */
#include "tools/replay_options.h"

#include <vector>

#include "sigmf/sigmf_file.h"
#include "sigmf/sigmf_metadata.h"
#include "tools/option_values.h"

// The limits and defaults quoted here are repeated in the parser's table and in ReplayOptions, so
// change them together. 531441 is 3^12, twelve stages of 3; the 96 used for 100 is 2^5 * 3, six
// stages.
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
    "  --sigmf BASE   write a SigMF recording instead: the samples in BASE.sigmf-data (in\n"
    "                 --format, default 2) and their description in BASE.sigmf-meta\n"
    "                 (format, layout, the nominal rate, decimation, centre frequency)\n"
    "  --start TIME   with --sigmf: the UTC time of the first sample, as ISO 8601 with Z\n"
    "                 (2026-12-17T16:00:00Z, 2026-12-17T16:00:00.25Z); none by default\n"
    "  --help         show this text\n"
    "  --version      show the version (that of velmar) and exit\n"
    "As the program does as it ends, the frames still staged in the decoder when the input\n"
    "ends (less than one chunk) are passed on too: every frame yields its sample, or one\n"
    "sample per N frames at --dec N. A frame found while the decoder seeks step (at the\n"
    "start, after stray or lost bytes) is taken once the next frame's sync byte follows\n"
    "it: a recording that ends on such a frame drops it, as the program does.\n"
    "Standard error gets the decimation used (the closest factor 2^i * 3^j of at most\n"
    "12 stages: --dec 100 uses 96), a warning when the input held no frames, a summary\n"
    "(bytes, samples) and the decoding counts: frames decoded, bytes skipped as\n"
    "belonging to no frame, and resynchronisations.\n"
    "Exit status: 0 done, 1 failed (a file), 2 refused command line (also an output\n"
    "that is the input file itself).\n";

namespace {

// The list of names is needed beside the range: 1 to 6 alone would let "3" and "4" through. "text"
// becomes 0, the value SampleSink takes as text.
bool ReadFormat(const char* text, int32_t& format) {
    const std::string name = text;
    if (name == "text") {
        format = 0;
        return true;
    }
    return (name == "1" || name == "2" || name == "5" || name == "6") && ReadWholeInteger(text, 1, 6, format);
}

// Refused text leaves start empty, even when an earlier --start had set it.
bool ReadStart(const char* text, std::optional<int64_t>& start) {
    start = ReadSigmfDatetime(text);
    return start.has_value();
}

// An empty name is refused because an empty path means "not given" in the later checks: --output
// "" would otherwise pass for standard output.
bool ReadName(const char* text, std::string& name) {
    name = text;
    return !name.empty();
}

}  // namespace

bool ParseReplayOptions(int argc, char** argv, ReplayOptions& options, std::string& problem) {
    ReplayOptions& o = options;
    bool formatGiven = false;
    // The lambdas hold references to o and formatGiven, so the table must not outlive this call.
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
        {"--signed", nullptr,
         [&](const char*) {
             o.signedSamples = true;
             return true;
         }},
        {"--dec", "a whole number from 1 to 531441",
         [&](const char* v) { return ReadWholeInteger(v, 1, 531441, o.decimation); }},
        {"--fc", "a real number of hertz",
         [&](const char* v) { return ReadWholeReal(v, o.centerFrequency); }},
        {"--chunk", "a whole number from 256 to 4096",
         [&](const char* v) { return ReadWholeInteger(v, 256, 4096, o.chunkSize); }},
        {"--format", "1, 2, 5, 6 or text",
         [&](const char* v) {
             // Tells an explicit "--format text" from no --format at all, since both leave format
             // at 0.
             formatGiven = true;
             return ReadFormat(v, o.format);
         }},
        {"--output", "a file name", [&](const char* v) { return ReadName(v, o.outputPath); }},
        {"--sigmf", "a file name", [&](const char* v) { return ReadName(v, o.sigmfBase); }},
        {"--start", "a UTC time as 2026-12-17T16:00:00Z",
         [&](const char* v) { return ReadStart(v, o.startUtcMicroseconds); }},
    };
    const auto input = [&](const char* argument) {
        // A second INPUT is refused. An empty first one is accepted here but leaves inputPath
        // empty, so the check below reports it.
        if (!o.inputPath.empty()) return false;
        o.inputPath = argument;
        return true;
    };
    if (!ReadToolOptions(argc, argv, table, input, problem)) return false;
    // Comes before the checks so that --help works without an INPUT; the caller must test both
    // flags before using the paths.
    if (o.help || o.version) return true;
    if (o.inputPath.empty()) {
        problem = "no INPUT file given";
        return false;
    }
    if (!o.sigmfBase.empty()) {
        // Must precede the assignment of outputPath below, which would make this test always true.
        if (!o.outputPath.empty()) {
            problem = "--sigmf: the recording's data go to BASE.sigmf-data; give no --output";
            return false;
        }
        if (formatGiven && o.format == 0) {
            problem = "--sigmf: a recording needs a raw sample format (--format 1, 2, 5 or 6), not text";
            return false;
        }
        // Without --format the 0 here is only the default, and a recording cannot be text, so it
        // becomes 2.
        o.format = formatGiven ? o.format : 2;
        // From here on the caller opens the data file, and compares it with the input, as it would
        // any --output.
        o.outputPath = SigmfDataPath(o.sigmfBase);
        return true;
    }
    // Reached only without --sigmf, as that branch has returned.
    if (o.startUtcMicroseconds) {
        problem =
            "--start: the time of the first sample is written into a SigMF recording; give --sigmf BASE";
        return false;
    }
    // Only text falls back to standard output: for a raw format the sink opens outputPath as it
    // stands.
    if (o.format != 0 && o.outputPath.empty()) {
        problem = "--format: a raw sample format needs --output FILE";
        return false;
    }
    return true;
}
