#include "tools/frame_simulator_options.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include "tools/option_values.h"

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
    "  --wait-for-115200  on a pty, start only once the port's line speed is 115200 baud\n"
    "                     (the program has configured it; earlier bytes may be discarded)\n"
    "  --wait-timeout S   give up waiting after S seconds (default 60, exit status 3)\n"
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
    "Exit status: 0 done, 1 bad options, 2 the line failed, 3 the line speed never came.\n"
    "A summary (frames, bytes, seconds) goes to standard error once the last frame is\n"
    "sent, and \"fill N\" at the end when fill bytes were sent.\n";

namespace {

// "C:A[:B]" with C the channel 1 or 2 and `fieldCount` reals after it.
bool ReadChannelFields(const std::string& text, int fieldCount, int& channel, double (&fields)[2]) {
    std::stringstream stream(text);
    std::string part;
    int64_t channelNumber = 0;
    if (!std::getline(stream, part, ':') || !ReadWholeInteger(part.c_str(), 1, 2, channelNumber))
        return false;
    channel = static_cast<int>(channelNumber) - 1;
    for (int i = 0; i < fieldCount; ++i) {
        if (!std::getline(stream, part, ':') || !ReadWholeReal(part.c_str(), fields[i])) return false;
    }
    return !std::getline(stream, part, ':');
}

bool ApplyValueOption(const std::string& name, const std::string& value, SimulatorOptions& options,
                      bool (&dcGiven)[2], double& durationSeconds) {
    int64_t integer = 0;
    int channel = 0;
    double fields[2] = {};
    if (name == "--link")
        options.linkPath = value;
    else if (name == "--output")
        options.outputPath = value;
    else if (name == "--copy")
        options.copyPath = value;
    else if (name == "--frames") {
        if (!ReadWholeInteger(value.c_str(), 0, INT64_MAX, options.frameCount)) return false;
    } else if (name == "--duration") {
        if (!ReadWholeReal(value.c_str(), durationSeconds) || durationSeconds < 0.0) return false;
    } else if (name == "--frame-rate") {
        if (!ReadWholeReal(value.c_str(), options.frameRate) || options.frameRate <= 0.0) return false;
    } else if (name == "--speed") {
        if (!ReadWholeReal(value.c_str(), options.speed) || options.speed <= 0.0) return false;
    } else if (name == "--write-interval") {
        if (!ReadWholeReal(value.c_str(), options.writeIntervalMs) || options.writeIntervalMs <= 0.0 ||
            options.writeIntervalMs > 1000.0)
            return false;
    } else if (name == "--wait-timeout") {
        if (!ReadWholeReal(value.c_str(), options.waitSeconds) || options.waitSeconds < 0.0) return false;
    } else if (name == "--hold") {
        if (!ReadWholeReal(value.c_str(), options.holdSeconds) || options.holdSeconds < 0.0) return false;
    } else if (name == "--tone") {
        if (!ReadChannelFields(value, 2, channel, fields)) return false;
        options.channels[channel].tones.push_back({fields[0], fields[1]});
    } else if (name == "--dc") {
        if (!ReadChannelFields(value, 1, channel, fields)) return false;
        options.channels[channel].dc = fields[0];
        dcGiven[channel] = true;
    } else if (name == "--noise") {
        if (!ReadChannelFields(value, 1, channel, fields) || fields[0] < 0.0) return false;
        options.channels[channel].noiseAmplitude = fields[0];
    } else if (name == "--seed") {
        if (!ReadWholeInteger(value.c_str(), 0, INT64_MAX, integer)) return false;
        options.seed = static_cast<uint64_t>(integer);
    } else if (name == "--stray-every") {
        if (!ReadWholeInteger(value.c_str(), 0, INT64_MAX, options.faults.strayEvery)) return false;
    } else if (name == "--stray-byte") {
        // 0xFF would be a sync, not a stray byte.
        if (!ReadWholeInteger(value.c_str(), 0, 254, integer)) return false;
        options.faults.strayByte = static_cast<uint8_t>(integer);
    } else if (name == "--fill") {
        if (!ReadWholeInteger(value.c_str(), 0, 254, integer)) return false;
        options.fillByte = static_cast<int32_t>(integer);
    } else if (name == "--lose-every") {
        if (!ReadWholeInteger(value.c_str(), 0, INT64_MAX, options.faults.loseEvery)) return false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, std::string& error) {
    bool dcGiven[2] = {false, false};
    double durationSeconds = -1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help")
            options.help = true;
        else if (name == "--print-path")
            options.printPath = true;
        else if (name == "--signed")
            options.signedCoding = true;
        else if (name == "--wait-for-115200")
            options.waitForLineSpeed = true;
        else if (i + 1 < argc && ApplyValueOption(name, argv[i + 1], options, dcGiven, durationSeconds))
            ++i;
        else {
            error = i + 1 < argc ? "bad option or value: " + name + " " + argv[i + 1]
                                 : "unknown option or missing value: " + name;
            return false;
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        if (!dcGiven[channel]) options.channels[channel].dc = options.signedCoding ? 0.0 : 2048.0;
    }
    if (durationSeconds >= 0.0) {
        if (options.frameCount >= 0) {
            error = "give --frames or --duration, not both";
            return false;
        }
        options.frameCount = static_cast<int64_t>(std::llround(durationSeconds * options.frameRate));
    }
    if (!options.outputPath.empty() && options.frameCount < 0 && !options.help) {
        error = "--output needs --frames or --duration";
        return false;
    }
    return true;
}
