// replay: a recorded serial byte stream through the program's decoder and decimating buffer.
// See kReplayUsage.
#include "tools/replay_options.h"

#include "tools/option_values.h"
#include "tools/same_file.h"
#include "tools/tool_help.h"

#include "base/settings.h"
#include "base/stream_counters.h"
#include "base/velmar_version.h"
#include "dsp/decimation_planner.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "serial/acquisition_setup.h"
#include "serial/frame_decoder.h"
#include "sigmf/iq_orientation.h"
#include "sigmf/sigmf_file.h"
#include "sigmf/sigmf_metadata.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// As the reader thread: the acquisition's own ring, input rate and channel count
// (PrepareAcquisition), and the bytes decoded in slices of at most 512 bytes, as one serial read
// delivers them (draining after each, so the ring is never lapped). The file itself is read,
// and the samples written, in larger pieces: one system call per slice cost more than the
// decoding. The pieces stay small enough to be reused from the cache: every fresh page of
// memory costs a fault.
constexpr size_t kReadSize = 512;
constexpr size_t kFileBlock = 128 * kReadSize;
constexpr size_t kOutputBatchValues = size_t{1} << 13;

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdout) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Where the drained samples go: a raw sample file through CAudioFileWriter (so the
// conversions are the program's own) or text.
class SampleSink {
public:
    bool Open(const ReplayOptions& options) {
        format = options.format;
        if (format != 0) return writer.OpenFile(options.outputPath.c_str(), format);
        text.reset(options.outputPath.empty() ? stdout : std::fopen(options.outputPath.c_str(), "w"));
        return text != nullptr;
    }

    bool Write(const double* values, int32_t sampleCount, int32_t componentsPerSample) {
        if (format != 0) return writer.WriteSamples(values, sampleCount * componentsPerSample);
        for (int32_t s = 0; s < sampleCount; ++s) {
            for (int32_t c = 0; c < componentsPerSample; ++c) {
                std::fprintf(text.get(), c == 0 ? "%.17g" : " %.17g", values[s * componentsPerSample + c]);
            }
            std::fputc('\n', text.get());
        }
        return !std::ferror(text.get());
    }

    bool Close() { return format != 0 ? writer.CloseFile() : std::fflush(text.get()) == 0; }

private:
    int32_t format = 0;
    CAudioFileWriter writer;
    FilePtr text;
};

void ConfigureAcquisition(const ReplayOptions& options) {
    settings.decimationFactor = options.decimation;
    settings.centerFrequency = options.centerFrequency;
    StoreSignedSamples(options.signedSamples ? 1 : 0);
    acquisitionState.chunkSize.store(options.chunkSize);
}

constexpr const char* kTool = "replay";

// The planner meets a factor it cannot reach with the closest one it can: say which it took.
int32_t ReportDecimationUsed(int32_t requested) {
    DecimatorStage stages[kMaxDecimatorStages];
    const int32_t used = PlanDecimationStages(stages, kMaxDecimatorStages, requested);
    if (used == requested)
        std::fprintf(stderr, "%s: decimation %d\n", kTool, used);
    else
        std::fprintf(stderr, "%s: decimation %d (the closest the stages reach to the %d asked for)\n", kTool,
                     used, requested);
    return used;
}

// The recording's description: what the decimating buffer was set up to make, at its nominal
// rate, in one capture that begins at the time given.
bool WriteSigmfMetadata(const ReplayOptions& options, int32_t decimationUsed, std::string& problem) {
    SigmfRecording recording;
    recording.formatCode = options.format;
    recording.complexSamples = decimatingBuffer.GetComponentsPerSample() != kInputChannels;
    recording.channels = kInputChannels;
    recording.sampleRate = decimatingBuffer.GetDecimatedSampleRate(0);
    recording.decimation = decimationUsed;
    recording.centerFrequency = options.centerFrequency;
    recording.recorder = "velmar replay";
    recording.recorderVersion = VELMAR_VERSION;
    recording.description = "the byte stream " + options.inputPath + " replayed" +
                            (options.signedSamples ? ", signed scaling" : "");
    recording.captures = {{0, 0, options.startUtcMicroseconds, std::nullopt}};
    const std::string path = SigmfMetaPath(options.sigmfBase);
    int32_t error = 0;
    if (WriteSigmfMetadataFile(path, recording, Durability::Volatile, error)) return true;
    problem = "cannot write " + path + ": " + std::strerror(error);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ReplayOptions options;
    std::string problem;
    if (!ParseReplayOptions(argc, argv, options, problem)) return ReportUsageError(kTool, problem);
    if (options.help) {
        PrintToolHelp(kTool, kReplayUsage);
        return kExitDone;
    }
    if (options.version) {
        PrintToolVersion(kTool);
        return kExitDone;
    }

    FilePtr input(std::fopen(options.inputPath.c_str(), "rb"));
    if (!input) return ReportFailure(kTool, options.inputPath + ": " + std::strerror(errno));
    // Opening the output truncates it: checked first, or the input would be gone.
    if (!options.outputPath.empty() && NameTheSameFile(options.inputPath, options.outputPath)) {
        return ReportUsageError(
            kTool, RefusedValue(options.sigmfBase.empty() ? "--output" : "--sigmf",
                                options.sigmfBase.empty() ? options.outputPath : options.sigmfBase,
                                "a file other than the INPUT file"));
    }
    if (!options.sigmfBase.empty() && NameTheSameFile(options.inputPath, SigmfMetaPath(options.sigmfBase))) {
        return ReportUsageError(
            kTool, RefusedValue("--sigmf", options.sigmfBase, "a recording other than the INPUT file"));
    }
    ConfigureAcquisition(options);
    if (!PrepareAcquisition()) {
        std::fprintf(stderr, "replay: cannot configure the decimating buffer\n");
        return kExitFailure;
    }
    const int32_t decimationUsed = ReportDecimationUsed(options.decimation);
    SampleSink sink;
    if (!sink.Open(options)) return ReportFailure(kTool, "cannot create " + options.outputPath);

    const int32_t components = decimatingBuffer.GetComponentsPerSample();
    // The samples are drained into a batch that goes to the sink when full: the same bytes as
    // one write per drain. Past the batch there is room for a whole ring's worth.
    std::vector<double> output(kOutputBatchValues + static_cast<size_t>(kRingSamples) * components);
    size_t outputValues = 0;
    auto room = [&] {
        return static_cast<int32_t>((output.size() - outputValues) / static_cast<size_t>(components));
    };
    // A recording holds I/Q as SigMF readers take them; a raw file, as the hand-off gives them.
    const bool conjugate = !options.sigmfBase.empty() && components != kInputChannels;
    auto writeOutput = [&]() {
        const auto samples = static_cast<int32_t>(outputValues / static_cast<size_t>(components));
        outputValues = 0;
        if (conjugate) ConjugateIqValues(output.data(), samples * components);
        return samples == 0 || sink.Write(output.data(), samples, components);
    };
    int64_t cursor = 0;
    int64_t samplesWritten = 0;
    auto drain = [&] {
        int32_t taken = 0;
        while ((taken = decimatingBuffer.ReadSamples(room(), cursor, output.data() + outputValues)) > 0) {
            outputValues += static_cast<size_t>(taken) * components;
            samplesWritten += taken;
        }
    };
    std::vector<uint8_t> block(kFileBlock);
    int64_t bytesRead = 0;
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), input.get())) > 0) {
        bytesRead += static_cast<int64_t>(got);
        for (size_t at = 0; at < got; at += kReadSize) {
            const size_t slice = got - at < kReadSize ? got - at : kReadSize;
            DecodeSerialBytes(block.data() + at, static_cast<uint32_t>(slice));
            drain();
            if (outputValues >= kOutputBatchValues && !writeOutput()) {
                return ReportFailure(kTool, "cannot write the samples");
            }
        }
    }
    // As the program at its end: the frames still staged (less than a chunk) go through the
    // filters too, so that every frame recorded is in the output.
    FlushStagedSamples();
    drain();
    if (!writeOutput()) return ReportFailure(kTool, "cannot write the samples");
    if (std::ferror(input.get()) || !sink.Close()) return ReportFailure(kTool, "input or output failed");
    if (!options.sigmfBase.empty() && !WriteSigmfMetadata(options, decimationUsed, problem)) {
        return ReportFailure(kTool, problem);
    }
    if (streamCounters.framesDecoded.load() == 0) {
        std::fprintf(stderr, "%s: warning: %s held no frames (%lld bytes)\n", kTool,
                     options.inputPath.c_str(), static_cast<long long>(bytesRead));
    }
    std::fprintf(stderr, "bytes %lld samples %lld components %d\n", static_cast<long long>(bytesRead),
                 static_cast<long long>(samplesWritten), components);
    // What the decoder met on the way, as the program counts it on a live line.
    std::fprintf(stderr, "frames %lld skipped %lld resyncs %lld\n",
                 static_cast<long long>(streamCounters.framesDecoded.load()),
                 static_cast<long long>(streamCounters.bytesSkipped.load()),
                 static_cast<long long>(streamCounters.resyncs.load()));
    return kExitDone;
}
