// SigMF metadata written and read with nlohmann/json. Exceptions of the library end here: a
// failure leaves this file as a value.
#include "sigmf/sigmf_metadata.h"

#include "base/sink_ledger.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Ties a recording's format code to its two SigMF names, for real and for complex samples. The
// size is that of a single value, so a complex sample takes twice as much.
struct DatatypeRow {
    int32_t formatCode;
    const char* real;
    const char* complex;
    int32_t bytesPerValue;
};

// The offset byte is SigMF's unsigned 8-bit integer: 128 stands for 0 (velmar:value_offset).
constexpr DatatypeRow kDatatypes[] = {
    {1, "ru8", "cu8", 1},
    {2, "ri16_le", "ci16_le", 2},
    {5, "rf32_le", "cf32_le", 4},
    {6, "rf64_le", "cf64_le", 8},
};

// Null for a code outside the table, which the callers turn into an empty name or a size of 0.
const DatatypeRow* FindDatatypeRow(int32_t formatCode) {
    for (const DatatypeRow& row : kDatatypes) {
        if (row.formatCode == formatCode) return &row;
    }
    return nullptr;
}

// The causes ReadAnnotation can recognise. A new cause needs an entry here as well as in
// LossReason and SigmfLossCauseName: left out here, it would still be written, but a file holding
// it would be refused on reading.
constexpr SigmfLossCause kCauses[] = {
    SigmfLossCause::BytesSkipped, SigmfLossCause::RingOverwritten, SigmfLossCause::PortAway,
    SigmfLossCause::SilentLine,   SigmfLossCause::LineOverrun,     SigmfLossCause::Stopped,         SigmfLossCause::NotConsumed,
    SigmfLossCause::WriteFailed,  SigmfLossCause::Paused,          SigmfLossCause::QueueFull,
    SigmfLossCause::Undated,      SigmfLossCause::Ended,           SigmfLossCause::SwitchedOff,
};

// Wording for people, placed in core:comment. Nothing reads it back, so it may be reworded freely;
// the cause itself travels in velmar:loss_cause.
const char* LossReason(SigmfLossCause cause) {
    switch (cause) {
        case SigmfLossCause::BytesSkipped:
            return "bytes skipped on the line";
        case SigmfLossCause::RingOverwritten:
            return "overwritten in the buffer before they were written";
        case SigmfLossCause::PortAway:
            return "the serial port was away";
        case SigmfLossCause::SilentLine:
            return "the line was silent";
        case SigmfLossCause::LineOverrun:
            return "the line dropped them while velmar did not run";
        case SigmfLossCause::Stopped:
            return "the hand-off was stopped";
        case SigmfLossCause::NotConsumed:
            return "the consumer had not taken the file before";
        case SigmfLossCause::WriteFailed:
            return "a file could not be created or written";
        case SigmfLossCause::Paused:
            return "the archive paused for want of room on its disk";
        case SigmfLossCause::QueueFull:
            return "the archive's disk fell behind";
        case SigmfLossCause::Undated:
            return "no time was known for them";
        case SigmfLossCause::Ended:
            return "the acquisition ended before they were taken";
        case SigmfLossCause::SwitchedOff:
            return "the hand-off was switched off";
    }
    return "";
}

// Field names of Velmar's extension.
constexpr const char* kFormatCode = "velmar:format_code";
// This field and the format code are written for other readers only: ReadGlobal takes the format
// from core:datatype and looks at neither.
constexpr const char* kValueOffset = "velmar:value_offset";
constexpr const char* kDecimation = "velmar:decimation";
constexpr const char* kCenterFrequency = "velmar:center_frequency";
constexpr const char* kMeasuredRate = "velmar:measured_sample_rate";
constexpr const char* kRecorderVersion = "velmar:recorder_version";
constexpr const char* kUncertainty = "velmar:datetime_uncertainty";
constexpr const char* kLossCause = "velmar:loss_cause";
constexpr const char* kLostSamples = "velmar:lost_samples";
constexpr const char* kRecordingOpen = "velmar:recording_open";
constexpr const char* kSpectrumInverted = "velmar:spectrum_inverted";

// Serves the metadata file and the segment log alike, so a capture looks the same in both. What is
// not known is left out, not written as null. The recording is needed only for the frequency,
// which its captures share.
Json CaptureJson(const SigmfCapture& capture, const SigmfRecording& recording) {
    Json json;
    json["core:sample_start"] = capture.sampleStart;
    if (capture.globalIndex) json["core:global_index"] = *capture.globalIndex;
    if (capture.utcMicroseconds) json["core:datetime"] = FormatSigmfDatetime(*capture.utcMicroseconds);
    // Mixed down, the samples' 0 Hz is the centre frequency.
    if (recording.complexSamples) json["core:frequency"] = recording.centerFrequency;
    // The library writes a NaN or an infinity as null, and FieldReader::Number would then refuse
    // the file.
    if (capture.uncertaintySeconds && std::isfinite(*capture.uncertaintySeconds)) {
        json[kUncertainty] = *capture.uncertaintySeconds;
    }
    return json;
}

// A loss is a point in the dataset, not a stretch of it: the lost samples take up no place there,
// hence a core:sample_count of 0. Three samples lost before sample 1000 give a core:sample_start
// of 1000 and a velmar:lost_samples of 3.
Json AnnotationJson(const SigmfAnnotation& annotation) {
    Json json;
    json["core:sample_start"] = annotation.sampleStart;
    json["core:sample_count"] = 0;
    json["core:label"] = "loss";
    json["core:comment"] = std::to_string(annotation.lostSamples) +
                           (annotation.lostSamples == 1 ? " sample" : " samples") + " lost before this one: " +
                           LossReason(annotation.cause);
    json["core:generator"] = "velmar";
    json[kLossCause] = SigmfLossCauseName(annotation.cause);
    json[kLostSamples] = annotation.lostSamples;
    return json;
}

// Reading: each helper leaves a problem text and returns false when a field is not as it must be.
class FieldReader {
public:
    // Set by Fail and not cleared by a later success, so it is meaningful only after a helper
    // returned false. Callers stop at the first failure, which keeps its text from being
    // overwritten.
    std::string problem;

    // On success `out` points into `parent`, which must outlive it and stay unchanged.
    bool Object(const Json& parent, const char* name, const Json*& out) {
        const auto found = parent.find(name);
        if (found == parent.end() || !found->is_object())
            return Fail(std::string("no \"") + name + "\" object");
        out = &*found;
        return true;
    }

    // An integer within [minimum, maximum]; absent, `value` is left alone (or, required, refused).
    template <typename T>
    bool Integer(const Json& object, const char* name, T minimum, T maximum, T& value,
                 bool required = false) {
        const auto found = object.find(name);
        // Fail returns false, so this one expression accepts an absent optional field and refuses
        // an absent required one with its text.
        if (found == object.end()) return !required || Fail(std::string("no ") + name);
        if (!found->is_number_integer()) return Fail(std::string(name) + " is not a whole number");
        // JSON reads a number without a sign as unsigned: compared as such, nothing wraps.
        const bool inRange =
            found->is_number_unsigned()
                ? found->get<uint64_t>() <= static_cast<uint64_t>(maximum) &&
                      (minimum <= 0 || found->get<uint64_t>() >= static_cast<uint64_t>(minimum))
                : found->get<int64_t>() >= static_cast<int64_t>(minimum) &&
                      found->get<int64_t>() <= static_cast<int64_t>(maximum);
        // 9223372036854775808 arrives unsigned and is refused here against the largest int64_t;
        // read as signed first, it would have turned negative. A minimum of 0 or less is not
        // compared with an unsigned number, since a negative one would become huge in the cast.
        if (!inRange) return Fail(std::string(name) + " is out of range");
        // The range test has already made sure that the number fits both int64_t and T, so neither
        // conversion changes it.
        value = static_cast<T>(found->get<int64_t>());
        return true;
    }

    template <typename T>
    bool OptionalInteger(const Json& object, const char* name, std::optional<T>& value) {
        if (object.find(name) == object.end()) return true;
        T read = 0;
        // Negative numbers are refused. The number goes into a local first, so `value` stays as it
        // was unless the field is good.
        if (!Integer<T>(object, name, T{0}, std::numeric_limits<T>::max(), read)) return false;
        value = read;
        return true;
    }

    bool Number(const Json& object, const char* name, double& value, bool required = false) {
        const auto found = object.find(name);
        if (found == object.end()) return !required || Fail(std::string("no ") + name);
        // Whole numbers pass too, so a rate written as 48000 is as good as 48000.0.
        if (!found->is_number() || !std::isfinite(found->get<double>())) {
            return Fail(std::string(name) + " is not a number");
        }
        value = found->get<double>();
        return true;
    }

    bool OptionalNumber(const Json& object, const char* name, std::optional<double>& value) {
        if (object.find(name) == object.end()) return true;
        double read = 0.0;
        if (!Number(object, name, read)) return false;
        value = read;
        return true;
    }

    // An absent field is no failure and leaves `value` alone; callers that start with an empty
    // text therefore see absent and empty as the same.
    bool Text(const Json& object, const char* name, std::string& value) {
        const auto found = object.find(name);
        if (found == object.end()) return true;
        if (!found->is_string()) return Fail(std::string(name) + " is not a text");
        value = found->get<std::string>();
        return true;
    }

    bool Flag(const Json& object, const char* name, bool& value) {
        const auto found = object.find(name);
        if (found == object.end()) return true;
        if (!found->is_boolean()) return Fail(std::string(name) + " is not true or false");
        value = found->get<bool>();
        return true;
    }

    // Returns false so that a check can record its problem and end in the same expression, after
    // `return` or `||`.
    bool Fail(std::string what) {
        problem = std::move(what);
        return false;
    }
};

// Fills the recording's general fields. Version and datatype come first, because the rest means
// nothing in a format that cannot be read; the recording may be half filled when this returns
// false.
bool ReadGlobal(const Json& global, SigmfRecording& recording, FieldReader& read) {
    std::string version;
    if (!read.Text(global, "core:version", version)) return false;
    // Looks at the very start only: "1.2.0" passes, "11.0" does not, and neither does a missing
    // version, which is still empty here.
    if (version.rfind("1.", 0) != 0) return read.Fail("not SigMF 1.x (core:version \"" + version + "\")");
    std::string datatype;
    if (!read.Text(global, "core:datatype", datatype)) return false;
    // Also the end for a file without core:datatype, as no row has an empty name.
    if (!ReadSigmfDatatype(datatype, recording.formatCode, recording.complexSamples)) {
        return read.Fail("core:datatype \"" + datatype + "\" is not one Velmar reads");
    }
    // An absent field thus means one channel and no recorder, not whatever a fresh SigmfRecording
    // starts with.
    recording.channels = 1;
    recording.recorder.clear();
    // The chain stops at the first field that fails, so the problem text names that one. The
    // sample rate alone is required here. A dataset name with a slash, backslash or colon is
    // refused because SigmfDatasetPath appends it to the metadata's folder: "C:\a.raw" could not
    // be joined that way.
    return read.Integer<int32_t>(global, "core:num_channels", 1, 1024, recording.channels) &&
           read.Number(global, "core:sample_rate", recording.sampleRate, true) &&
           (recording.sampleRate > 0.0 || read.Fail("core:sample_rate is not above 0")) &&
           read.OptionalNumber(global, kMeasuredRate, recording.measuredSampleRate) &&
           read.Integer<int32_t>(global, kDecimation, 1, std::numeric_limits<int32_t>::max(),
                                 recording.decimation) &&
           read.Number(global, kCenterFrequency, recording.centerFrequency) &&
           read.Text(global, "core:recorder", recording.recorder) &&
           read.Text(global, kRecorderVersion, recording.recorderVersion) &&
           read.Text(global, "core:hw", recording.hardware) &&
           read.Text(global, "core:description", recording.description) &&
           read.Text(global, "core:dataset", recording.dataset) &&
           read.Flag(global, kRecordingOpen, recording.recordingOpen) &&
           read.Flag(global, kSpectrumInverted, recording.spectrumInverted) &&
           (recording.dataset.find_first_of("/\\:") == std::string::npos ||
            read.Fail("core:dataset \"" + recording.dataset +
                      "\" is not a file name in the metadata's folder"));
}

// Only core:sample_start is required. A capture's own core:frequency is not read: the centre
// frequency comes from the global velmar:center_frequency.
bool ReadCapture(const Json& json, SigmfCapture& capture, FieldReader& read) {
    if (!json.is_object()) return read.Fail("a capture is not an object");
    if (!read.Integer<int64_t>(json, "core:sample_start", 0, std::numeric_limits<int64_t>::max(),
                               capture.sampleStart, true) ||
        !read.OptionalInteger(json, "core:global_index", capture.globalIndex) ||
        !read.OptionalNumber(json, kUncertainty, capture.uncertaintySeconds)) {
        return false;
    }
    std::string datetime;
    if (!read.Text(json, "core:datetime", datetime)) return false;
    // No time, or an empty one, leaves the capture undated; a time that is there but malformed
    // refuses the file.
    if (!datetime.empty()) {
        capture.utcMicroseconds = ReadSigmfDatetime(datetime);
        if (!capture.utcMicroseconds)
            return read.Fail("core:datetime \"" + datetime + "\" is not a UTC time");
    }
    return true;
}

// There are three outcomes: true with `isLoss` set for one of Velmar's losses, true without it for
// an annotation of another kind, and false for a malformed one. `annotation` is filled only in the
// first case.
bool ReadAnnotation(const Json& json, SigmfAnnotation& annotation, bool& isLoss, FieldReader& read) {
    if (!json.is_object()) return read.Fail("an annotation is not an object");
    std::string cause;
    if (!read.Text(json, kLossCause, cause)) return false;
    isLoss = false;
    for (SigmfLossCause known : kCauses) {
        if (cause == SigmfLossCauseName(known)) {
            annotation.cause = known;
            isLoss = true;
        }
    }
    // No cause at all marks another program's annotation, which is fine. A cause that is not in
    // kCauses is a problem, since skipping it would hide a loss.
    if (!isLoss) return cause.empty() || read.Fail("velmar:loss_cause \"" + cause + "\" is unknown");
    return read.Integer<int64_t>(json, "core:sample_start", 0, std::numeric_limits<int64_t>::max(),
                                 annotation.sampleStart, true) &&
           read.Integer<int64_t>(json, kLostSamples, 0, std::numeric_limits<int64_t>::max(),
                                 annotation.lostSamples, true);
}

// Builds the recording in the order global, captures, annotations, and gives up at the first
// problem; a partly read recording is not handed out.
SigmfReading ParseJson(const Json& root) {
    FieldReader read;
    SigmfRecording recording;
    const Json* global = nullptr;
    if (!root.is_object() || !read.Object(root, "global", global) || !ReadGlobal(*global, recording, read)) {
        // The problem is still empty when the root is no object, as no helper has run by then.
        return {std::nullopt, read.problem.empty() ? "not SigMF metadata" : read.problem};
    }
    const auto captures = root.find("captures");
    const auto annotations = root.find("annotations");
    // Both arrays must be there, though either may be empty.
    if (captures == root.end() || !captures->is_array() || annotations == root.end() ||
        !annotations->is_array()) {
        return {std::nullopt, "no \"captures\" and \"annotations\" arrays"};
    }
    for (const Json& json : *captures) {
        SigmfCapture capture;
        if (!ReadCapture(json, capture, read)) return {std::nullopt, read.problem};
        // Equal starts are allowed, only a step back is refused: 0, 500, 500 passes and 0, 500,
        // 400 does not.
        if (!recording.captures.empty() && capture.sampleStart < recording.captures.back().sampleStart) {
            return {std::nullopt, "captures are not in the order of their core:sample_start"};
        }
        recording.captures.push_back(capture);
    }
    // Annotations of other kinds (another program's) are passed over.
    for (const Json& json : *annotations) {
        SigmfAnnotation annotation;
        bool isLoss = false;
        if (!ReadAnnotation(json, annotation, isLoss, read)) return {std::nullopt, read.problem};
        if (!isLoss) continue;
        // Only losses are compared with each other, as the others were skipped above: another
        // program's annotations may stand in any order.
        if (!recording.annotations.empty() &&
            annotation.sampleStart < recording.annotations.back().sampleStart) {
            return {std::nullopt, "annotations are not in the order of their core:sample_start"};
        }
        recording.annotations.push_back(annotation);
    }
    return {recording, ""};
}

}  // namespace

// Empty for a format code without a SigMF name.
std::string SigmfDatatype(int32_t formatCode, bool complexSamples) {
    const DatatypeRow* row = FindDatatypeRow(formatCode);
    if (row == nullptr) return "";
    return complexSamples ? row->complex : row->real;
}

// Sets both results only on a match: "ci16_le" gives format code 2 and complex samples. On false
// they keep what they held.
bool ReadSigmfDatatype(const std::string& datatype, int32_t& formatCode, bool& complexSamples) {
    for (const DatatypeRow& row : kDatatypes) {
        if (datatype == row.real || datatype == row.complex) {
            formatCode = row.formatCode;
            complexSamples = datatype == row.complex;
            return true;
        }
    }
    return false;
}

int32_t SigmfBytesPerSample(const SigmfRecording& recording) {
    const DatatypeRow* row = FindDatatypeRow(recording.formatCode);
    if (row == nullptr) return 0;
    return row->bytesPerValue * recording.channels * (recording.complexSamples ? 2 : 1);
}

// These names are part of the file format: ReadAnnotation compares against them, so a renamed
// cause makes recordings written earlier unreadable. The causes a sink reports take their names
// from the ledger, which binds those names to the format too. The empty name for a value outside
// the enumeration would be read back as no loss at all.
const char* SigmfLossCauseName(SigmfLossCause cause) {
    switch (cause) {
        case SigmfLossCause::BytesSkipped:
            return "bytes_skipped";
        case SigmfLossCause::RingOverwritten:
            return "ring_overwritten";
        case SigmfLossCause::PortAway:
            return "port_away";
        case SigmfLossCause::SilentLine:
            return "silent_line";
        case SigmfLossCause::LineOverrun:
            return "line_overrun";
        case SigmfLossCause::Stopped:
            return SinkLossCauseName(SinkLossCause::Stopped);
        case SigmfLossCause::NotConsumed:
            return SinkLossCauseName(SinkLossCause::NotConsumed);
        case SigmfLossCause::WriteFailed:
            return SinkLossCauseName(SinkLossCause::WriteFailed);
        case SigmfLossCause::Paused:
            return SinkLossCauseName(SinkLossCause::Paused);
        case SigmfLossCause::QueueFull:
            return SinkLossCauseName(SinkLossCause::QueueFull);
        case SigmfLossCause::Undated:
            return SinkLossCauseName(SinkLossCause::Undated);
        case SigmfLossCause::Ended:
            return SinkLossCauseName(SinkLossCause::Ended);
        case SigmfLossCause::SwitchedOff:
            return "switched_off";
    }
    return "";
}

// The fields appear in the file in the order they are set here, because ordered_json keeps it. An
// unknown format code gives an empty core:datatype, which ParseSigmfMetadata refuses.
std::string SigmfMetadataText(const SigmfRecording& recording) {
    Json global;
    global["core:datatype"] = SigmfDatatype(recording.formatCode, recording.complexSamples);
    global["core:version"] = kSigmfVersion;
    global["core:num_channels"] = recording.channels;
    global["core:sample_rate"] = recording.sampleRate;
    global["core:recorder"] = recording.recorder;
    if (!recording.hardware.empty()) global["core:hw"] = recording.hardware;
    if (!recording.description.empty()) global["core:description"] = recording.description;
    if (!recording.dataset.empty()) global["core:dataset"] = recording.dataset;
    // An array holding one object. "optional" tells other SigMF readers that they can use the
    // recording without knowing this extension.
    global["core:extensions"] =
        Json::array({Json{{"name", "velmar"}, {"version", kVelmarExtensionVersion}, {"optional", true}}});
    if (!recording.recorderVersion.empty()) global[kRecorderVersion] = recording.recorderVersion;
    global[kFormatCode] = recording.formatCode;
    if (recording.formatCode == 1) global[kValueOffset] = 128;
    global[kDecimation] = recording.decimation;
    global[kCenterFrequency] = recording.centerFrequency;
    // JSON has no NaN: a figure not measured (yet) is left out.
    if (recording.measuredSampleRate && std::isfinite(*recording.measuredSampleRate)) {
        global[kMeasuredRate] = *recording.measuredSampleRate;
    }

    // Written only when set; the reader leaves a flag it does not find at its initial value.
    if (recording.recordingOpen) global[kRecordingOpen] = true;
    if (recording.spectrumInverted) global[kSpectrumInverted] = true;

    Json captures = Json::array();
    // Captures and annotations are written as they stand, without sorting. The caller must keep
    // both in order of their sample start, or ParseSigmfMetadata refuses the text.
    for (const SigmfCapture& capture : recording.captures) {
        captures.push_back(CaptureJson(capture, recording));
    }
    Json annotations = Json::array();
    for (const SigmfAnnotation& annotation : recording.annotations) {
        annotations.push_back(AnnotationJson(annotation));
    }
    Json root;
    root["global"] = std::move(global);
    root["captures"] = std::move(captures);
    root["annotations"] = std::move(annotations);
    // A text that is not UTF-8 (a file name in another code page) gets U+FFFD for each bad
    // byte instead of an exception.
    return root.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Broken JSON comes back as a discarded value, as the last argument of parse turns its exceptions
// off. The catch is for what the library may still throw while fields are converted, so callers
// need only look at the result.
SigmfReading ParseSigmfMetadata(const std::string& text) {
    try {
        const Json root = Json::parse(text, nullptr, false);
        if (root.is_discarded()) return {std::nullopt, "not JSON"};
        return ParseJson(root);
    } catch (const std::exception& failure) {
        return {std::nullopt, std::string("cannot be read: ") + failure.what()};
    }
}

// One segment as one line of the log. An indent of -1 puts everything on a single line and line
// breaks inside texts are escaped, so the final newline alone separates the records. The capture
// is left out when the segment has none; the loss is there in every line.
std::string SigmfSegmentLine(const SigmfRecording& recording, const SigmfSegment& segment) {
    Json json;
    if (segment.capture) json["capture"] = CaptureJson(*segment.capture, recording);
    json["annotation"] = AnnotationJson(segment.loss);
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Any flaw gives an empty result without a reason. That covers a last line cut off in the middle
// of writing: it is no complete JSON and is discarded.
std::optional<SigmfSegment> ReadSigmfSegmentLine(const std::string& line) {
    try {
        const Json json = Json::parse(line, nullptr, false);
        FieldReader read;
        SigmfSegment segment;
        const Json* annotation = nullptr;
        bool isLoss = false;
        // The order matters: `annotation` is set only once Object has succeeded. Unlike in the
        // metadata file, an annotation that is not a loss makes the line invalid.
        if (json.is_discarded() || !json.is_object() || !read.Object(json, "annotation", annotation) ||
            !ReadAnnotation(*annotation, segment.loss, isLoss, read) || !isLoss) {
            return std::nullopt;
        }
        const auto capture = json.find("capture");
        // A missing capture is normal, but a malformed one spoils the whole line, even though its
        // loss was read.
        if (capture != json.end()) {
            SigmfCapture readCapture;
            if (!ReadCapture(*capture, readCapture, read)) return std::nullopt;
            segment.capture = readCapture;
        }
        return segment;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
