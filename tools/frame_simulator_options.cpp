/*
 * Turns the simulator's command line into a filled SimulatorOptions, or into a one-line problem
 * when it is refused. ParseSimulatorOptions builds a table whose lambdas write straight into the
 * caller's struct, and ReadToolOptions walks argv and calls them. The small readers ahead of it
 * check shape and range and leave the number parsing to ReadWholeInteger and ReadWholeReal.
 * Whatever depends on more than one option is settled after that walk, so the options may come in
 * any order.
 */
#include "tools/frame_simulator_options.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "tools/option_values.h"

// The header's extern declaration is what gives this const pointer external linkage; without it
// the name would be local to this file. The defaults quoted in the text repeat the initialisers of
// SimulatorOptions and LineFaults (the stray byte 90 is 0x5A there), so a change on one side needs
// the same change on the other.
const char* const kSimulatorUsage =
    "Usage: frame_simulator [options]\n"
    "Sends the microcontroller's serial byte stream: frames of 0xFF, channel 1 low byte,\n"
    "channel 2 low byte, both high nibbles, with two 12-bit channels.\n"
    "\n"
    "Where to:\n"
    "  (default)          a new pseudo-terminal, paced in real time\n"
    "  --link PATH        make PATH a symlink to the pty's slave (removed at exit)\n"
    "  --print-path       print the slave path on stdout (also done when no --link is given)\n"
    "  --output FILE      write to FILE (or - for stdout) as fast as possible instead\n"
    "  --copy FILE        also write every byte actually sent to FILE\n"
    "\n"
    "How much and how fast:\n"
    "  --frames N         send N frames (default: until stopped; required with --output)\n"
    "  --duration S       send S seconds' worth of frames at the frame rate\n"
    "  --frame-rate R     frames per second of signal time (default 2500)\n"
    "  --speed X          on a pty, run X times faster than real time (default 1)\n"
    "  --write-interval MS\n"
    "                     on a pty, write the frames due every MS milliseconds (default 2,\n"
    "                     like a UART's receive FIFO; a USB adapter delivers every 1-16 ms)\n"
    "  --latency MS       on a pty, hold each write a random 0 to MS milliseconds, as a USB\n"
    "                     adapter's latency timer holds bytes; the write then takes every\n"
    "                     frame due by its end (default 0)\n"
    "  --report FILE      on a pty, write the schedule to FILE as streaming starts:\n"
    "                     \"frame0_utc_ns N\" (the UTC time frame 0 was due, in nanoseconds\n"
    "                     since 1970) and \"frame_rate R\" (frames a second, real time)\n"
    "  --wait-for-115200  on a pty, start only once the port's line speed is 115200 baud\n"
    "                     (the program has configured it; earlier bytes may be discarded)\n"
    "  --wait-timeout S   give up waiting after S seconds (default 60, exit status 1)\n"
    "  --never-block FILE on a pty, never wait for the reader: frames the pty cannot take\n"
    "                     are dropped, whole, as a UART overruns; each run of them is\n"
    "                     written to FILE as \"dropped FIRST COUNT\" (FIRST: the number of\n"
    "                     its first frame in the schedule); not with line faults\n"
    "  --hold S           keep the pty open S seconds after the last frame (default 0)\n"
    "  --fill B           while holding, keep sending byte B (0..254, never a sync) at the\n"
    "                     frame byte rate: a reader under Wine may keep the last part of a\n"
    "                     read back until more bytes arrive; the decoder skips these\n"
    "\n"
    "Signal, per channel C (1 or 2), in 12-bit counts:\n"
    "  --tone C:HZ:AMP    add a sine of HZ hertz and peak AMP (repeatable)\n"
    "  --dc C:LEVEL       constant level (default 2048 unsigned, 0 signed)\n"
    "  --noise C:SIGMA    add Gaussian noise of standard deviation SIGMA\n"
    "  --seed N           noise seed (default 1)\n"
    "  --signed           zero-centred signal sent as offset binary (level + 2048)\n"
    "Values are rounded and clamped to 0..4095.\n"
    "\n"
    "Line faults:\n"
    "  --stray-every N    after every Nth frame insert one stray byte\n"
    "  --stray-byte B     the stray byte's value, 0..254 (default 90)\n"
    "  --lose-every N     drop one byte of every Nth frame (the dropped position rotates)\n"
    "\n"
    "  --help             show this text\n"
    "  --version          show the version (that of velmar) and exit\n"
    "Exit status: 0 done, 1 failed (the line, a file, the line speed never came),\n"
    "2 refused command line (also --copy and --output naming the same file).\n"
    "On a pty it gives up (exit status 1) when the line takes nothing for 10 s, as when\n"
    "no program reads the port; with --wait-for-115200 that clock starts only once the\n"
    "line speed is set.\n"
    "A summary (frames, bytes, seconds) goes to standard error once the last frame is\n"
    "sent, then the faults put into those frames (\"injected stray N lost M\": bytes added\n"
    "and bytes dropped), and \"fill N\" at the end when fill bytes were sent.\n";

namespace {

// "C:A[:B]" with C the channel 1 or 2 and `fieldCount` reals after it.
bool ReadChannelFields(const std::string& text, int fieldCount, int& channel, double (&fields)[2]) {
    // For "2:50:300" with fieldCount 2 the colons split the text into "2", "50" and "300", giving
    // channel 1, fields[0] 50 and fields[1] 300. `channel` and `fields` may already be written
    // when a later field is refused, so callers pass locals and copy them only after a true
    // return.
    std::stringstream stream(text);
    std::string part;
    int64_t channelNumber = 0;
    if (!std::getline(stream, part, ':') || !ReadWholeInteger(part.c_str(), 1, 2, channelNumber))
        return false;
    // The command line counts channels from 1, the channels array from 0.
    channel = static_cast<int>(channelNumber) - 1;
    for (int i = 0; i < fieldCount; ++i) {
        if (!std::getline(stream, part, ':') || !ReadWholeReal(part.c_str(), fields[i])) return false;
    }
    // Another field after the expected ones is refused, so "1:2048:7" is no valid --dc value.
    return !std::getline(stream, part, ':');
}

// An empty name is refused because an empty string in SimulatorOptions means that the option was
// not given: `--output ""` would otherwise quietly select the pty.
bool ReadName(const char* text, std::string& name) {
    name = text;
    return !name.empty();
}

// A real number within [minimum, maximum]; `aboveMinimum` excludes the minimum itself.
bool ReadRealIn(const char* text, double minimum, bool aboveMinimum, double maximum, double& value) {
    double read = 0.0;
    // `value` keeps its former content on a refusal. With minimum 0, a speed of 0 is refused
    // because aboveMinimum is set, while a hold of 0 passes.
    if (!ReadWholeReal(text, read) || read < minimum || (aboveMinimum && read == minimum) || read > maximum)
        return false;
    value = read;
    return true;
}

// As a maximum this leaves the range open upwards, since no finite number exceeds it; infinity
// itself never gets through, because ReadWholeReal takes finite numbers only.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

}  // namespace

// Works in two stages: the table fills the options one by one, then the checks below look at
// combinations. Options read before a refusal stay set, so the struct is only meaningful after a
// true return. The caller should pass a default-constructed struct, because a frameCount of -1 is
// how the checks see that --frames was not given.
bool ParseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, std::string& problem) {
    SimulatorOptions& o = options;
    // Records which channels got an explicit --dc, since no level could serve as a "not given"
    // mark: any finite number is a legal level.
    bool dcGiven[2] = {false, false};
    // Negative means not given; the reader of --duration accepts 0 and above, so the two cannot be
    // confused.
    double durationSeconds = -1.0;
    // Makes the action of a flag: the returned lambda refers to the bool inside `options`, which
    // outlives the table. It ignores its argument, which is null for flags.
    const auto flag = [](bool& target) {
        return [&target](const char*) {
            target = true;
            return true;
        };
    };
    // An entry with nullptr as its second member is a flag and takes no value; the text of the
    // others completes the message when their lambda returns false. The lambdas capture locals and
    // `options` by reference, so the table must not outlive this call. When a single-valued option
    // is repeated, the last one wins.
    const std::vector<ToolOption> table = {
        {"--help", nullptr, flag(o.help)},
        {"--version", nullptr, flag(o.version)},
        {"--print-path", nullptr, flag(o.printPath)},
        {"--signed", nullptr, flag(o.signedCoding)},
        {"--wait-for-115200", nullptr, flag(o.waitForLineSpeed)},
        {"--link", "a path", [&](const char* v) { return ReadName(v, o.linkPath); }},
        {"--output", "a file name, or - for standard output",
         [&](const char* v) { return ReadName(v, o.outputPath); }},
        {"--copy", "a file name", [&](const char* v) { return ReadName(v, o.copyPath); }},
        {"--frames", "a whole number, 0 or more",
         [&](const char* v) { return ReadWholeInteger(v, 0, INT64_MAX, o.frameCount); }},
        {"--duration", "a number of seconds, 0 or more",
         [&](const char* v) { return ReadRealIn(v, 0.0, false, kUnbounded, durationSeconds); }},
        {"--frame-rate", "a number of frames per second above 0",
         [&](const char* v) { return ReadRealIn(v, 0.0, true, kUnbounded, o.frameRate); }},
        {"--speed", "a multiple of real time above 0",
         [&](const char* v) { return ReadRealIn(v, 0.0, true, kUnbounded, o.speed); }},
        {"--write-interval", "a number of milliseconds above 0, at most 1000",
         [&](const char* v) { return ReadRealIn(v, 0.0, true, 1000.0, o.writeIntervalMs); }},
        {"--latency", "a number of milliseconds, 0 or more, at most 1000",
         [&](const char* v) { return ReadRealIn(v, 0.0, false, 1000.0, o.latencyMs); }},
        {"--report", "a file name", [&](const char* v) { return ReadName(v, o.reportPath); }},
        {"--never-block", "a file name", [&](const char* v) { return ReadName(v, o.dropsPath); }},
        {"--wait-timeout", "a number of seconds, 0 or more",
         [&](const char* v) { return ReadRealIn(v, 0.0, false, kUnbounded, o.waitSeconds); }},
        {"--hold", "a number of seconds, 0 or more",
         [&](const char* v) { return ReadRealIn(v, 0.0, false, kUnbounded, o.holdSeconds); }},
        {"--tone", "C:HZ:AMP with the channel C 1 or 2 and two real numbers",
         [&](const char* v) {
             int channel = 0;
             double fields[2] = {};
             if (!ReadChannelFields(v, 2, channel, fields)) return false;
             // Appends instead of overwriting, so each --tone adds one more sine to its channel:
             // "1:50:300" and "1:120:40" leave channel 1 with two tones.
             o.channels[channel].tones.push_back({fields[0], fields[1]});
             return true;
         }},
        {"--dc", "C:LEVEL with the channel C 1 or 2 and a real number",
         [&](const char* v) {
             int channel = 0;
             double fields[2] = {};
             if (!ReadChannelFields(v, 1, channel, fields)) return false;
             o.channels[channel].dc = fields[0];
             // Set even when the level equals a default, so that "--dc 1:2048 --signed" keeps 2048
             // on channel 1 while channel 2 falls to 0.
             dcGiven[channel] = true;
             return true;
         }},
        {"--noise", "C:SIGMA with the channel C 1 or 2 and a real number, 0 or more",
         [&](const char* v) {
             int channel = 0;
             double fields[2] = {};
             // ReadChannelFields has no range for its reals, so the sign of the deviation is
             // checked here. Tone and level values may be negative.
             if (!ReadChannelFields(v, 1, channel, fields) || fields[0] < 0.0) return false;
             o.channels[channel].noiseAmplitude = fields[0];
             return true;
         }},
        {"--seed", "a whole number, 0 or more",
         [&](const char* v) {
             // Read through a signed 64-bit local because that is what ReadWholeInteger fills; the
             // range from 0 to INT64_MAX makes the cast to unsigned lossless.
             int64_t seed = 0;
             if (!ReadWholeInteger(v, 0, INT64_MAX, seed)) return false;
             o.seed = static_cast<uint64_t>(seed);
             return true;
         }},
        {"--stray-every", "a whole number, 0 or more",
         [&](const char* v) { return ReadWholeInteger(v, 0, INT64_MAX, o.faults.strayEvery); }},
        // 0xFF would be a sync, not a stray byte.
        {"--stray-byte", "a byte value from 0 to 254 (255 is the sync)",
         [&](const char* v) {
             // Read wide and narrowed only after the range check, so 256 is refused instead of
             // wrapping to 0.
             int64_t byte = 0;
             if (!ReadWholeInteger(v, 0, 254, byte)) return false;
             o.faults.strayByte = static_cast<uint8_t>(byte);
             return true;
         }},
        {"--fill", "a byte value from 0 to 254 (255 is the sync)",
         [&](const char* v) { return ReadWholeInteger(v, 0, 254, o.fillByte); }},
        {"--lose-every", "a whole number, 0 or more",
         [&](const char* v) { return ReadWholeInteger(v, 0, INT64_MAX, o.faults.loseEvery); }},
    };
    // The empty operand function makes any argument without a leading "--" an error. The "-" of
    // "--output -" is not affected, as it is consumed as that option's value.
    if (!ReadToolOptions(argc, argv, table, {}, problem)) return false;
    for (int channel = 0; channel < 2; ++channel) {
        // The default level waits until here because --signed may follow on the command line.
        // Signed coding is centred on 0, unsigned on 2048, the middle of the 12-bit range.
        if (!dcGiven[channel]) o.channels[channel].dc = o.signedCoding ? 0.0 : 2048.0;
    }
    if (durationSeconds >= 0.0) {
        // A count of 0 or more can only come from --frames at this point, so even "--frames 0"
        // conflicts with a duration.
        if (o.frameCount >= 0) {
            problem = "--duration: not accepted together with --frames; give one of them";
            return false;
        }
        // Computed after the walk so that a later --frame-rate counts: "--duration 2 --frame-rate
        // 1000" gives 2000 frames. The product is rounded to the nearest frame, so 0.0005 s at
        // 2500 frames per second is 1.25 and gives 1. --speed has no part in it, as the duration
        // is signal time.
        o.frameCount = static_cast<int64_t>(std::llround(durationSeconds * o.frameRate));
    }
    // OverrunLine cuts its buffer into frames of exactly 4 bytes to number the dropped ones,
    // whereas EncodeFrame returns 3 or 5 bytes for a frame with one fault. Giving --stray-byte
    // alone is no conflict, since it injects nothing without --stray-every.
    if (!o.dropsPath.empty() && (o.faults.strayEvery > 0 || o.faults.loseEvery > 0)) {
        problem = "--never-block: not accepted together with line faults (it drops whole frames)";
        return false;
    }
    // Without real-time pacing an unlimited count would write to the file without end. Help and
    // version requests are exempt because they need no frame count.
    if (!o.outputPath.empty() && o.frameCount < 0 && !o.help && !o.version) {
        problem = "--output: needs --frames or --duration";
        return false;
    }
    return true;
}
