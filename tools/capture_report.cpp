// Reports what reached the consumer: files, bytes, samples, the rate the program reports
// beside the rate that arrived, and per channel the levels and the strongest frequency.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dsp/sound_decimating_buffer.h"
#include "sigmf/sigmf_file.h"
#include "tools/arrival_log.h"
#include "tools/capture_plot_data.h"
#include "tools/capture_report_options.h"
#include "tools/capture_samples.h"
#include "tools/capture_spectrum.h"
#include "tools/option_values.h"
#include "tools/tool_help.h"

namespace {

// The program's own set-up of the buffer at launch: its rate is the one its Info box shows.
constexpr int32_t kRingSamples = 4096;
constexpr double kInputRate = 2500.0;
// Also the measure by which LayoutFromOptions recognises I/Q: more components per sample than this
// means that the mixer is at work.
constexpr int32_t kInputChannels = 2;

constexpr const char* kTool = "capture_report";

// How the samples were made and laid out: from the program's options, or from a recording's metadata.
struct CaptureLayout {
    // The file the samples are read from; for a recording it is found through the metadata and
    // need not be the path given on the command line.
    std::string dataPath;
    // Not owned. Report dereferences it after a layout function has succeeded, so both of them
    // have to set it.
    const SampleFormat* format = nullptr;
    int32_t channels = kInputChannels;
    bool isComplex = false;
    // Samples per second after decimation; the time and frequency axes and the percentage of the
    // measured rate all rest on it.
    double rate = 0.0;
    int32_t decimation = 1;
    double centerFrequency = 0.0;
    // I/Q as SigMF readers take them (a recording's), not as the mixer makes them.
    bool conjugated = false;
};

// Sets up the program's own decimating buffer and asks it for the rate and the component count, so
// the report cannot drift from the program's arithmetic. No samples are entered. Init must come
// before the two getters, and a centre frequency of 0 leaves the mixer off. On failure the layout
// is untouched.
bool LayoutFromOptions(const ReportOptions& options, CaptureLayout& layout, std::string& problem) {
    if (!decimatingBuffer.Init(kRingSamples, kInputRate, options.decimation, options.centerFrequency,
                               options.centerFrequency > 0.0, kInputChannels)) {
        problem = "the decimating buffer refuses /dec=" + std::to_string(options.decimation);
        return false;
    }
    layout.dataPath = options.captureFile;
    layout.format = FindSampleFormat(options.formatCode);
    layout.isComplex = decimatingBuffer.GetComponentsPerSample() != kInputChannels;
    layout.rate = decimatingBuffer.GetDecimatedSampleRate(0);
    layout.decimation = options.decimation;
    layout.centerFrequency = options.centerFrequency;
    return true;
}

// Takes the whole layout from the metadata, channel count included, and leaves the decimating
// buffer alone. The options for format, decimation and centre frequency play no part here.
bool LayoutFromSigmf(const std::string& capture, CaptureLayout& layout, std::string& problem) {
    const std::string metaPath = SigmfMetaPath(capture);
    const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
    if (!reading.recording) {
        problem = metaPath + ": " + reading.problem;
        return false;
    }
    const SigmfRecording& recording = *reading.recording;
    layout.dataPath = SigmfDatasetPath(metaPath, recording);
    layout.format = FindSampleFormat(recording.formatCode);
    layout.channels = recording.channels;
    layout.isComplex = recording.complexSamples;
    // The mixer's I/Q has its spectrum inverted. A complex recording not marked so follows the
    // opposite sign convention, and Report has to turn it round before measuring.
    layout.conjugated = recording.complexSamples && !recording.spectrumInverted;
    layout.rate = recording.sampleRate;
    layout.decimation = recording.decimation;
    layout.centerFrequency = recording.centerFrequency;
    return true;
}

// Goes to stderr to keep the report on stdout free of it. It is only a warning: the values stay in
// the capture and are measured with the rest.
void WarnOfValuesOutOfRange(const CaptureComponents& capture) {
    if (capture.valuesOutOfRange == 0 && capture.valuesNotANumber == 0) return;
    std::fprintf(stderr,
                 "%s: warning: %" PRId64 " values lie beyond +-32768 (the program's full scale) and %" PRId64
                 " are not a number\n",
                 kTool, capture.valuesOutOfRange, capture.valuesNotANumber);
}

void PrintFiles(const std::vector<FileArrival>& arrivals, int64_t captureBytes) {
    int64_t loggedBytes = 0;
    for (const FileArrival& arrival : arrivals) {
        loggedBytes += arrival.bytes;
    }
    std::printf("Files handed over  %zu (%" PRId64 " bytes)\n", arrivals.size(), loggedBytes);
    // A difference does not end the report, since levels and spectra depend on the capture alone;
    // only the measured rate is taken from the log.
    if (loggedBytes != captureBytes) {
        std::printf("Warning            the consumer logged %" PRId64 " bytes but the capture holds %" PRId64
                    "\n",
                    loggedBytes, captureBytes);
    }
}

// Below 100 % the samples reached the consumer more slowly than the program claims to make them.
// 1200 samples per second against a reported 1250 print as 96.0 %.
void PrintMeasuredRate(const std::vector<FileArrival>& arrivals, int64_t bytesPerSample,
                       double reportedRate) {
    const auto rate = MeasureRate(arrivals, bytesPerSample);
    if (!rate) {
        std::printf("Measured rate      none: fewer than two files arrived\n");
        return;
    }
    std::printf("Measured rate      %.1f samples/second, %.1f %% of the reported rate (%" PRId64
                " samples in files 2 to %zu, which arrived over %.2f s after file 1)\n",
                rate->samplesPerSecond, 100.0 * rate->samplesPerSecond / reportedRate, rate->samples,
                arrivals.size(), rate->seconds);
}

// Prints one line in pieces, so nothing else may print to stdout in between. The channel counts
// from 0 but is shown from 1. The label is padded to 18 characters and a space, which lines the
// values up with the rows above.
void PrintChannel(int32_t channel, const ChannelLevels& levels, const AmplitudeSpectrum& spectrum,
                  double centerFrequency, bool isComplex) {
    const std::string label = "Channel " + std::to_string(channel + 1) + (isComplex ? " (I/Q)" : "");
    std::printf("%-18s peak %.0f (%.1f %% of 32768), mean %.1f, RMS %.1f (%.1f without the mean)",
                label.c_str(), levels.peak, 100.0 * levels.peak / 32768.0, levels.mean, levels.rms,
                levels.acRms);
    // There may be no strongest frequency; the line then ends after the levels.
    const auto strongest = StrongestFrequency(spectrum);
    if (strongest) {
        // In a mixed-down spectrum the peak lies relative to the centre, so it is converted back
        // to the frequency at the input. An input of 987.5 Hz with a centre of 1000 Hz is then
        // followed by -12.50 Hz from the centre.
        const double input = isComplex ? InputFrequencyOfMixedDown(*strongest, centerFrequency) : *strongest;
        std::printf(", strongest %.2f Hz (FFT bin %.3f Hz", input, spectrum.binWidth);
        if (isComplex) {
            std::printf("; %+.2f Hz from the centre", input - centerFrequency);
        }
        std::printf(")");
    }
    std::printf("\n");
}

// Settles the layout first, then reads and decodes the files, and prints only once all of that has
// worked: up to the first output line a failure leaves stdout empty. Only the plot files, written
// last, can still fail after the report has been printed.
int Report(const ReportOptions& options) {
    CaptureLayout layout;
    std::string error;
    if (!(options.sigmf ? LayoutFromSigmf(options.captureFile, layout, error)
                        : LayoutFromOptions(options, layout, error))) {
        return ReportFailure(kTool, error);
    }
    const double reportedRate = layout.rate;
    // A real channel is one component; an I/Q channel two, I before Q.
    const int32_t perChannel = layout.isComplex ? 2 : 1;
    const int32_t components = layout.channels * perChannel;
    const SampleFormat& format = *layout.format;
    // Two I/Q channels of 16-bit values make 2 * 2 * 2 = 8 bytes per sample.
    const int64_t bytesPerSample = static_cast<int64_t>(components) * format.bytesPerValue;

    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(layout.dataPath, bytes, error)) return ReportFailure(kTool, error);
    std::vector<FileArrival> arrivals;
    if (!options.arrivalLog.empty()) {
        std::vector<unsigned char> logText;
        if (!ReadWholeFile(options.arrivalLog, logText, error)) return ReportFailure(kTool, error);
        arrivals = ParseArrivalLog(std::string(logText.begin(), logText.end()));
    }
    CaptureComponents capture = DecodeCapture(bytes, format, components);
    // The report reads I/Q as the mixer makes them.
    if (layout.conjugated) {
        // Negating Q conjugates the signal, which swaps the frequencies above and below the
        // centre. It has to happen before the spectra are computed and the plot data written, as
        // both assume the mixer's sense. Q follows its I: for the second channel it is component
        // 3.
        for (int32_t c = 0; c < layout.channels; ++c) {
            for (double& value : capture.component[static_cast<size_t>(c * perChannel + 1)]) value = -value;
        }
    }
    if (capture.trailingBytes > 0) {
        // A capture of the wrong format, or a cut-short one: every value after the cut would
        // be read from the wrong bytes.
        return ReportFailure(kTool, layout.dataPath + ": " + std::to_string(bytes.size()) +
                                        " bytes are not a whole number of samples of " +
                                        std::to_string(bytesPerSample) + " bytes (" +
                                        std::to_string(components) + " values, " + format.name + ")");
    }
    WarnOfValuesOutOfRange(capture);

    std::printf("Capture            %s\n", layout.dataPath.c_str());
    if (!options.arrivalLog.empty()) {
        PrintFiles(arrivals, static_cast<int64_t>(bytes.size()));
    }
    std::printf("Samples            %" PRId64 " of %d components, %s, %zu bytes\n", capture.SampleCount(),
                components, format.name, bytes.size());
    // As the Info box shows it: tenths, truncated.
    const auto tenths = static_cast<int64_t>(reportedRate * 10.0);
    // The tenths are cut, not rounded: 1250 / 3 = 416.666... gives 4166 and prints as 416.6, while
    // the bracket shows 416.667.
    std::printf("Reported rate      %" PRId64 ".%01" PRId64 " samples/second (%.3f; /dec=%d /fc=%g)\n",
                tenths / 10, tenths % 10, reportedRate, layout.decimation, layout.centerFrequency);
    if (!options.arrivalLog.empty()) {
        PrintMeasuredRate(arrivals, bytesPerSample, reportedRate);
    }

    const bool isComplex = layout.isComplex;
    std::vector<AmplitudeSpectrum> spectra;
    for (int32_t c = 0; c < layout.channels; ++c) {
        const auto& first = capture.component[static_cast<size_t>(c * perChannel)];
        if (isComplex) {
            const auto& quadrature = capture.component[static_cast<size_t>(c * perChannel + 1)];
            spectra.push_back(ComputeComplexSpectrum(first, quadrature, reportedRate));
            PrintChannel(c, MeasureComplexLevels(first, quadrature), spectra.back(), layout.centerFrequency,
                         true);
        } else {
            spectra.push_back(ComputeSpectrum(first, reportedRate));
            PrintChannel(c, MeasureLevels(first), spectra.back(), layout.centerFrequency, false);
        }
    }
    if (!options.plotDataPrefix.empty()) {
        // Cut to whole samples: 0.05 s at 312.5 samples per second is 15.625, so 15. A stretch
        // longer than the capture is limited by the writer.
        const auto stretch = static_cast<size_t>(options.stretchSeconds * reportedRate);
        // Only I/Q spectra are mirrored about the centre; those of real channels already hold
        // input frequencies.
        const auto mirrorCentre = isComplex ? std::optional<double>(layout.centerFrequency) : std::nullopt;
        if (!WritePlotData(options.plotDataPrefix, capture.component, spectra, reportedRate, stretch,
                           mirrorCentre, error)) {
            return ReportFailure(kTool, error);
        }
    }
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    ReportOptions options;
    std::string problem;
    // A command line that does not parse is refused before the help and version flags are looked
    // at. Help comes before version when both are given, and neither opens a capture.
    if (!ParseReportOptions(argc, argv, options, problem)) return ReportUsageError(kTool, problem);
    if (options.help) {
        PrintToolHelp(kTool, kReportUsage);
        return kExitDone;
    }
    if (options.version) {
        PrintToolVersion(kTool);
        return kExitDone;
    }
    return Report(options);
}
