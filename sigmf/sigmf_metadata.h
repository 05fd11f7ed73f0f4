#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A recording described in the Signal Metadata Format (SigMF 1.2): what a .sigmf-meta file
// says about the raw .sigmf-data beside it. Velmar's own fields carry the namespace "velmar:",
// declared in core:extensions.

inline constexpr const char* kSigmfVersion = "1.2.5";
inline constexpr const char* kVelmarExtensionVersion = "1.0.0";

// Why samples are missing at a point of the recording: the line's own losses, or the sink's
// (sink_ledger.h says what each of those means; they share its names).
enum class SigmfLossCause {
    BytesSkipped,     // bytes that made no frame (line noise, stray or lost bytes)
    RingOverwritten,  // the buffer overwrote samples before they were written
    PortAway,         // the port failed and was opened again
    SilentLine,       // the open port delivered no frames
    LineOverrun,      // velmar did not run, and the line dropped what it could not hold
    Stopped,          // the hand-off was stopped
    NotConsumed,      // the consumer took no file
    WriteFailed,      // a file could not be created or written
    Paused,           // the archive paused for want of room
    QueueFull,        // the archive's writer was behind
    Undated,          // no time was known to begin a recording with
    Ended,            // an acquisition ended before they were taken
    SwitchedOff,      // the hand-off was switched off: not asked for, not lost
};

// A stretch of samples taken without a break: a gap starts a new one.
struct SigmfCapture {
    int64_t sampleStart = 0;                   // index in the dataset of the segment's first sample
    std::optional<int64_t> globalIndex;        // that sample's number since the capture began
    std::optional<int64_t> utcMicroseconds;    // when it was taken: microseconds since 1970-01-01 UTC
    std::optional<double> uncertaintySeconds;  // how far that time may be off (not a number: left out)

    bool operator==(const SigmfCapture&) const = default;
};

// Samples lost between two samples of the dataset. The lost samples are not in the data: the
// annotation marks the place (it covers no sample of the dataset) and says how many are missing.
struct SigmfAnnotation {
    int64_t sampleStart = 0;  // index in the dataset of the first sample after the loss
    int64_t lostSamples = 0;
    SigmfLossCause cause = SigmfLossCause::RingOverwritten;

    bool operator==(const SigmfAnnotation&) const = default;
};

struct SigmfRecording {
    int32_t formatCode = 2;       // the files' /dt: 1 offset byte, 2 int16, 5 float32, 6 float64
    bool complexSamples = false;  // each channel an I/Q pair (mixed down around /fc)
    int32_t channels = 2;         // interleaved, channel 1 first
    double sampleRate = 2500.0;   // nominal samples per second (2500 / decimation)
    // The rate the microcontroller's measured clock makes; not a number: left out.
    std::optional<double> measuredSampleRate;
    int32_t decimation = 1;
    double centerFrequency = 0.0;  // Hz; 0 for real samples
    // core:recorder, and velmar:recorder_version.
    std::string recorder = "velmar";
    std::string recorderVersion;
    std::string hardware;     // core:hw; empty: not written
    std::string description;  // core:description; empty: not written
    // core:dataset: the data file's name, in the metadata's folder, when it is not the
    // recording's BASE.sigmf-data (a handed-over file, "audio.dat"); empty: not written.
    std::string dataset;
    // velmar:recording_open: the recording is still being written (or a crash left it so): its
    // data may hold more samples than these metadata describe. Written only while true.
    bool recordingOpen = false;
    // velmar:spectrum_inverted: complex samples whose Q runs against the standard's (I + jQ
    // shows a frequency f of the signal at -f): a handed-over file keeps the mixer's own layout
    // (sigmf/iq_orientation.h). Written only while true; a SigMF reader must conjugate them.
    bool spectrumInverted = false;
    std::vector<SigmfCapture> captures;        // by sampleStart, ascending
    std::vector<SigmfAnnotation> annotations;  // by sampleStart, ascending

    bool operator==(const SigmfRecording&) const = default;
};

// The SigMF datatype of a format and layout ("ri16_le", "cf32_le", "ru8", ...); empty for a
// format code Velmar does not write.
std::string SigmfDatatype(int32_t formatCode, bool complexSamples);

// The format and layout of a datatype; false for one Velmar does not write ("ri32_le", big-endian).
bool ReadSigmfDatatype(const std::string& datatype, int32_t& formatCode, bool& complexSamples);

// Bytes of one sample of the dataset (every channel, I and Q); 0 for an unknown format.
int32_t SigmfBytesPerSample(const SigmfRecording& recording);

// The cause's name in velmar:loss_cause ("bytes_skipped", "ring_overwritten", "port_away",
// "silent_line", "line_overrun", a sink's cause as sink_ledger.h names it, "switched_off").
const char* SigmfLossCauseName(SigmfLossCause cause);

// ISO 8601 UTC with six decimals and 'Z': 2026-12-17T16:00:00.000000Z.
std::string FormatSigmfDatetime(int64_t utcMicroseconds);

// Reads such a time (any number of decimals, beyond six cut off; 'Z' required); nothing when
// the text is not one.
std::optional<int64_t> ReadSigmfDatetime(const std::string& text);

// The metadata as SigMF JSON text, indented, ending with a newline.
std::string SigmfMetadataText(const SigmfRecording& recording);

// What reading metadata gave: the recording, or nothing and the reason in a few words.
struct SigmfReading {
    std::optional<SigmfRecording> recording;
    std::string problem;
};

// Reads metadata text. Refused: text that is not JSON, JSON that is not SigMF 1.x, a datatype
// Velmar does not write, a field of the wrong type or range, a core:dataset naming a folder,
// captures or annotations out of order. Fields of other namespaces are
// passed over; Velmar's own fields are optional (a file another program wrote has none).
SigmfReading ParseSigmfMetadata(const std::string& text);

// A capture segment of a recording being written, as its log keeps it (archive/segment_log.h):
// the loss before it and, but at the recording's first sample (whose capture there is), its
// capture.
struct SigmfSegment {
    std::optional<SigmfCapture> capture;
    SigmfAnnotation loss;

    bool operator==(const SigmfSegment&) const = default;
};

// The segment as one line of text: a JSON object in the metadata's own fields, ending with a
// newline.
std::string SigmfSegmentLine(const SigmfRecording& recording, const SigmfSegment& segment);

// Reads such a line (with or without its newline); nothing for a text that is not one (a line
// cut short).
std::optional<SigmfSegment> ReadSigmfSegmentLine(const std::string& line);
