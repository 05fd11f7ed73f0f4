/*
 * Checks the way from a SigmfRecording to its JSON metadata and back: datatype names, UTC times,
 * the fields as written, the refusal of bad input, and the files on disk. RecordingOf turns a row
 * of kDatatypeCases into a plain recording, and RecordingWithGaps adds captures and loss
 * annotations to it. Tests of the written form parse the text with the JSON library alone, so a
 * mistake shared by writer and reader cannot cancel out there; the round-trip tests compare whole
 * recordings. A failed read leaves recording empty and gives its reason in problem.
 */
#include "sigmf/sigmf_file.h"
#include "sigmf/sigmf_metadata.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Natively, every metadata file a test writes is checked against the SigMF schema
// (python3-jsonschema); the validator names each file that fails.
void ExpectValidSigmf(const std::vector<std::string>& paths) {
#ifdef VELMAR_SIGMF_VALIDATOR
    // The macros must expand to string literals, since they are joined to their neighbours at
    // compile time. The inner quotes keep a path with spaces in it as one argument.
    std::string command = "\"" VELMAR_PYTHON "\" \"" VELMAR_SIGMF_VALIDATOR "\" \"" VELMAR_SIGMF_SCHEMA "\"";
    // All paths go to a single run of the validator, so a test with many files starts Python once.
    for (const std::string& path : paths) {
        command += " \"" + path + "\"";
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << "metadata that does not validate against the SigMF schema";
#else
    (void)paths;
#endif
}

// 2026-12-17T16:00:00Z, worked out by hand from the calendar (1797523200 s since 1970).
constexpr int64_t kDecember17At16 = int64_t{1797523200} * 1000000;

// One row ties a format code, layout and channel count to the datatype text and to the bytes one
// sample takes over all its channels. The size is bytes per value times channels, doubled for
// complex samples: format 5 with two complex channels gives 4 * 2 * 2 = 16.
struct DatatypeCase {
    int32_t formatCode;
    bool complexSamples;
    int32_t channels;
    const char* datatype;
    int32_t bytesPerSample;
};

// Other tests pick rows by position: 0 is real ru8 with one channel, 5 is real ri16_le with two, 7
// is ci16_le with two. A row inserted before these changes what those tests check.
constexpr DatatypeCase kDatatypeCases[] = {
    {1, false, 1, "ru8", 1},     {1, false, 2, "ru8", 2},      {1, true, 1, "cu8", 2},
    {1, true, 2, "cu8", 4},      {2, false, 1, "ri16_le", 2},  {2, false, 2, "ri16_le", 4},
    {2, true, 1, "ci16_le", 4},  {2, true, 2, "ci16_le", 8},   {5, false, 1, "rf32_le", 4},
    {5, false, 2, "rf32_le", 8}, {5, true, 1, "cf32_le", 8},   {5, true, 2, "cf32_le", 16},
    {6, false, 1, "rf64_le", 8}, {6, false, 2, "rf64_le", 16}, {6, true, 1, "cf64_le", 16},
    {6, true, 2, "cf64_le", 32},
};

// The rate is 2500 divided by the decimation of 6, about 416.67, which has no exact decimal form
// and so also tests how numbers are written. Real samples get a centre frequency of 0, complex
// ones 100.
SigmfRecording RecordingOf(const DatatypeCase& c) {
    SigmfRecording recording;
    recording.formatCode = c.formatCode;
    recording.complexSamples = c.complexSamples;
    recording.channels = c.channels;
    recording.decimation = 6;
    recording.sampleRate = 2500.0 / 6;
    recording.centerFrequency = c.complexSamples ? 100.0 : 0.0;
    recording.recorderVersion = "1.0.0";
    return recording;
}

TEST(SigmfDatatype, EachFormatLayoutAndChannelCountHasItsDatatypeAndSampleSize) {
    for (const DatatypeCase& c : kDatatypeCases) {
        SCOPED_TRACE(c.datatype);
        const SigmfRecording recording = RecordingOf(c);
        EXPECT_EQ(SigmfDatatype(c.formatCode, c.complexSamples), c.datatype);
        EXPECT_EQ(SigmfBytesPerSample(recording), c.bytesPerSample);

        // Parsing with the library instead of ParseSigmfMetadata checks the stored keys
        // themselves.
        const Json json = Json::parse(SigmfMetadataText(recording));
        EXPECT_EQ(json["global"]["core:datatype"], c.datatype);
        EXPECT_EQ(json["global"]["core:num_channels"], c.channels);
        EXPECT_EQ(json["global"]["velmar:format_code"], c.formatCode);

        int32_t formatCode = 0;
        // Starts as the opposite of the expected answer, so a reader that does not set it fails
        // the check below. The 0 in formatCode is no valid code either.
        bool complexSamples = !c.complexSamples;
        ASSERT_TRUE(ReadSigmfDatatype(c.datatype, formatCode, complexSamples));
        EXPECT_EQ(formatCode, c.formatCode);
        EXPECT_EQ(complexSamples, c.complexSamples);
    }
}

TEST(SigmfDatatype, FormatsVelmarDoesNotWriteHaveNone) {
    // An unsupported code yields an empty text, which a caller has to check for before using it as
    // a datatype.
    for (int32_t code : {0, 3, 4, 7, -1}) {
        EXPECT_EQ(SigmfDatatype(code, false), "") << code;
    }
    // The match is exact: another width, a big-endian form, a multi-byte type without its byte
    // order, an empty text and capitals are refused.
    for (const char* datatype : {"ri32_le", "ri16_be", "cf32_be", "ri16", "cf32", "ru16_le", "", "RI16_LE"}) {
        int32_t formatCode = 0;
        bool complexSamples = false;
        EXPECT_FALSE(ReadSigmfDatatype(datatype, formatCode, complexSamples)) << datatype;
    }
}

TEST(SigmfDatatype, TheOffsetByteSaysWhereZeroIs) {
    // Unsigned bytes have no sign, so the middle value 128 stands for zero and is stated in the
    // metadata. The signed 16-bit row below needs no offset, and there the key is absent, not 0.
    const Json offset = Json::parse(SigmfMetadataText(RecordingOf(kDatatypeCases[0])));
    EXPECT_EQ(offset["global"]["velmar:value_offset"], 128);
    const Json plain = Json::parse(SigmfMetadataText(RecordingOf(kDatatypeCases[5])));
    EXPECT_FALSE(plain["global"].contains("velmar:value_offset"));
}

// A time in microseconds since 1970 and its written form, which has six fraction digits even when
// they are zeros.
struct DatetimeCase {
    int64_t utcMicroseconds;
    const char* text;
};

// Worked out with the calendar: leap days, a century, the second before 1970.
constexpr DatetimeCase kDatetimeCases[] = {
    {0, "1970-01-01T00:00:00.000000Z"},
    {kDecember17At16, "2026-12-17T16:00:00.000000Z"},
    {kDecember17At16 + 123456, "2026-12-17T16:00:00.123456Z"},
    {int64_t{1709251199} * 1000000 + 999999, "2024-02-29T23:59:59.999999Z"},
    {int64_t{951868800} * 1000000, "2000-03-01T00:00:00.000000Z"},
    {-1, "1969-12-31T23:59:59.999999Z"},
};

// For -1 the split into seconds and microseconds has to round down: second -1 with 999999
// microseconds, not second 0 with -1. Plain integer division would round towards zero.
TEST(SigmfDatetime, UtcTimesAreWrittenWithMicrosecondsAndReadBack) {
    for (const DatetimeCase& c : kDatetimeCases) {
        EXPECT_EQ(FormatSigmfDatetime(c.utcMicroseconds), c.text);
        EXPECT_EQ(ReadSigmfDatetime(c.text), c.utcMicroseconds) << c.text;
    }
}

TEST(SigmfDatetime, OtherSpellingsOfAUtcTimeAreRead) {
    EXPECT_EQ(ReadSigmfDatetime("2026-12-17T16:00:00Z"), kDecember17At16);
    // The fraction is read by place value and not as a count of microseconds: .5 is 500000.
    EXPECT_EQ(ReadSigmfDatetime("2026-12-17T16:00:00.5Z"), kDecember17At16 + 500000);
    // Digits beyond the sixth are cut off, not rounded: .123456789 gives 123456, where rounding
    // would give 123457.
    EXPECT_EQ(ReadSigmfDatetime("2026-12-17T16:00:00.123456789Z"), kDecember17At16 + 123456);
}

TEST(SigmfDatetime, TextsThatAreNoUtcTimeAreRefused) {
    // The refusals cover both shape and calendar: a missing or numeric zone, a point with no
    // digits, month 13, 29 February in 2026, which is no leap year, hour 24, minute 60, a space
    // for the T, and text after the Z. Values out of range are not carried over into the next
    // hour, day or month.
    for (const char* text :
         {"", "2026-12-17", "2026-12-17T16:00:00", "2026-12-17T16:00:00+01:00", "2026-12-17T16:00:00.Z",
          "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-12-17T24:00:00Z", "2026-12-17T16:60:00Z",
          "2026-12-17 16:00:00Z", "2026-12-17T16:00:00ZZ", "x026-12-17T16:00:00Z"}) {
        EXPECT_FALSE(ReadSigmfDatetime(text).has_value()) << text;
    }
}

// A recording with two gaps: three segments, each with its own time, and the losses between them.
SigmfRecording RecordingWithGaps(const DatatypeCase& c) {
    SigmfRecording recording = RecordingOf(c);
    // Differs from the nominal 2500 / 6, so a mix-up of the two rates would show.
    recording.measuredSampleRate = 2525.0 / 6;
    recording.hardware = "microcontroller on /dev/ttyUSB0";
    recording.description = "test recording";
    recording.dataset = c.complexSamples ? "audio.dat" : "";
    // As a handed-over file of I/Q says of itself.
    recording.spectrumInverted = c.complexSamples;
    // The fields are the start in the data, the index that also counts lost samples, the time and
    // its uncertainty. The index runs ahead of the start by what was lost so far: 1006 - 1000 = 6,
    // then 25006 - 5000 = 6 + 16000 + 4000 = 20006. The times follow from the index at the nominal
    // rate: 1006 * 6 / 2500 = 2.4144 s and 25006 * 6 / 2500 = 60.0144 s.
    recording.captures = {
        {0, 0, kDecember17At16, 0.002},
        {1000, 1006, kDecember17At16 + 2414400, 0.0025},
        {5000, 25006, kDecember17At16 + 60014400, std::nullopt},
    };
    // Two losses may share one start, as those at 5000 do. The loss at 7000 has no capture beside
    // it, so a loss does not have to open a new segment.
    recording.annotations = {
        {1000, 6, SigmfLossCause::RingOverwritten},
        {5000, 16000, SigmfLossCause::PortAway},
        {5000, 4000, SigmfLossCause::SilentLine},
        {7000, 1, SigmfLossCause::BytesSkipped},
    };
    return recording;
}

// What SigmfMetadataText writes, ParseSigmfMetadata has to turn back into an equal recording. Real
// rows carry an empty dataset and complex ones a name, and the last capture has no uncertainty, so
// set and unset fields both make the trip.
TEST(SigmfMetadata, CapturesAndAnnotationsComeBackAsWritten) {
    for (const DatatypeCase& c : kDatatypeCases) {
        SCOPED_TRACE(c.datatype);
        const SigmfRecording written = RecordingWithGaps(c);
        const SigmfReading read = ParseSigmfMetadata(SigmfMetadataText(written));
        ASSERT_TRUE(read.recording.has_value()) << read.problem;
        EXPECT_EQ(*read.recording, written);
    }
}

TEST(SigmfMetadata, TheFieldsAreThoseOfSigmfAndVelmarsDeclaredExtension) {
    const Json json = Json::parse(SigmfMetadataText(RecordingWithGaps(kDatatypeCases[7])));
    const Json& global = json["global"];
    // Only the major and minor version are held fixed; the patch number may change without
    // breaking this test.
    EXPECT_EQ(global["core:version"].get<std::string>().substr(0, 4), "1.2.");
    // The doubles are compared without a tolerance, so the text must carry enough digits to give
    // back the same value.
    EXPECT_EQ(global["core:sample_rate"], 2500.0 / 6);
    EXPECT_EQ(global["velmar:measured_sample_rate"], 2525.0 / 6);
    EXPECT_EQ(global["velmar:decimation"], 6);
    EXPECT_EQ(global["velmar:center_frequency"], 100.0);
    EXPECT_EQ(global["core:recorder"], "velmar");
    EXPECT_EQ(global["core:hw"], "microcontroller on /dev/ttyUSB0");
    EXPECT_EQ(global["core:dataset"], "audio.dat");
    // The velmar fields belong to an extension that has to be declared here; the optional flag
    // tells other SigMF programs that they can read the recording without knowing it. Parsed
    // values are compared, so key order and spacing do not matter.
    EXPECT_EQ(global["core:extensions"],
              Json::parse(R"([{"name":"velmar","version":"1.0.0","optional":true}])"));

    const Json& second = json["captures"][1];
    EXPECT_EQ(second["core:sample_start"], 1000);
    EXPECT_EQ(second["core:global_index"], 1006);
    // The base time of 16:00:00 plus 2414400 microseconds.
    EXPECT_EQ(second["core:datetime"], "2026-12-17T16:00:02.414400Z");
    EXPECT_EQ(second["core:frequency"], 100.0);
    EXPECT_EQ(second["velmar:datetime_uncertainty"], 0.0025);
    EXPECT_FALSE(json["captures"][2].contains("velmar:datetime_uncertainty"));

    const Json& port = json["annotations"][1];
    EXPECT_EQ(port["core:sample_start"], 5000);
    EXPECT_EQ(port["core:sample_count"], 0);  // the lost samples are not in the data
    EXPECT_EQ(port["velmar:lost_samples"], 16000);
    EXPECT_EQ(port["velmar:loss_cause"], "port_away");
    EXPECT_EQ(port["core:label"], "loss");
    EXPECT_EQ(port["core:comment"], "16000 samples lost before this one: the serial port was away");
    // A count of one takes the singular, "1 sample".
    EXPECT_EQ(json["annotations"][3]["core:comment"], "1 sample lost before this one: bytes skipped on the line");
}

TEST(SigmfMetadata, FiguresNotMeasuredYetAreLeftOutRatherThanWrittenAsNull) {
    SigmfRecording recording = RecordingWithGaps(kDatatypeCases[5]);
    // JSON has no NaN or infinity, and the library would write either as null. A figure that is
    // set but not finite is therefore treated like one that is not set, and its key is left out.
    recording.measuredSampleRate = std::numeric_limits<double>::quiet_NaN();
    recording.captures[0].uncertaintySeconds = std::numeric_limits<double>::infinity();
    const Json json = Json::parse(SigmfMetadataText(recording));
    EXPECT_FALSE(json["global"].contains("velmar:measured_sample_rate"));
    EXPECT_FALSE(json["captures"][0].contains("velmar:datetime_uncertainty"));
    EXPECT_TRUE(ParseSigmfMetadata(json.dump()).recording.has_value());
}

TEST(SigmfMetadata, ATextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    SigmfRecording recording = RecordingOf(kDatatypeCases[5]);
    recording.description = "the byte stream caf\xe9.bin replayed";  // Latin-1
    const SigmfReading read = ParseSigmfMetadata(SigmfMetadataText(recording));
    ASSERT_TRUE(read.recording.has_value()) << read.problem;
    // A lone byte 0xE9 is not valid UTF-8, and the JSON library throws on such a text by default
    // when writing. EF BF BD is the UTF-8 form of U+FFFD, the replacement character; the text on
    // both sides of it is kept.
    EXPECT_EQ(read.recording->description, "the byte stream caf\xef\xbf\xbd.bin replayed");
}

TEST(SigmfMetadata, RealSamplesHaveNoCentreFrequencyInTheirCaptures) {
    // Row 5 holds real samples, whose frequency RecordingOf sets to 0. The key has to be absent,
    // since a 0 would read as a tuning to 0 Hz.
    const Json json = Json::parse(SigmfMetadataText(RecordingWithGaps(kDatatypeCases[5])));
    EXPECT_FALSE(json["captures"][0].contains("core:frequency"));
}

// Pairs a text with a short name for the failure message, as an empty or binary text would say
// little there.
struct MalformedCase {
    const char* what;
    const char* text;
};

// The inside of a global object without its braces, so that a test can append a further field to
// it.
const char* const kGoodGlobal =
    R"("core:datatype":"ri16_le","core:version":"1.2.5","core:sample_rate":2500,"core:num_channels":2)";

// Wraps global fields and the remaining top-level members into one JSON object. The two lists are
// empty by default, which leaves the global part as the thing under test. A caller that appends a
// field brings its own leading comma.
std::string WithGlobal(const std::string& global,
                       const std::string& rest = R"("captures":[],"annotations":[])") {
    return "{\"global\":{" + global + "}," + rest + "}";
}

TEST(SigmfMetadata, MalformedOrForeignMetadataIsRefusedWithAReason) {
    const std::string good = kGoodGlobal;
    const MalformedCase cases[] = {
        {"empty", ""},
        {"cut short", "{\"global\":{"},
        {"not an object", "[1, 2]"},
        {"binary", "\x01\x02\xff"},
    };
    for (const MalformedCase& c : cases) {
        const SigmfReading read = ParseSigmfMetadata(c.text);
        EXPECT_FALSE(read.recording.has_value()) << c.what;
        EXPECT_FALSE(read.problem.empty()) << c.what;
    }
    // The row that appends core:num_channels repeats a key already in kGoodGlobal; the JSON
    // library keeps the last value, so the 0 is what counts. Numbers are refused for a wrong type,
    // sign, fraction or range: 99999999999 does not fit in 32 bits. A dataset that climbs to a
    // parent folder or carries a drive prefix is refused, and so are capture starts that go
    // backwards, such as 10 and then 5.
    const std::string texts[] = {
        "{}",
        R"({"global":[],"captures":[],"annotations":[]})",
        WithGlobal(R"("core:datatype":"ri16_le","core:sample_rate":2500)"),
        WithGlobal(R"("core:datatype":"ri16_le","core:version":"2.0.0","core:sample_rate":2500)"),
        WithGlobal(R"("core:datatype":"ri32_le","core:version":"1.2.5","core:sample_rate":2500)"),
        WithGlobal(R"("core:datatype":7,"core:version":"1.2.5","core:sample_rate":2500)"),
        WithGlobal(R"("core:datatype":"ri16_le","core:version":"1.2.5")"),
        WithGlobal(R"("core:datatype":"ri16_le","core:version":"1.2.5","core:sample_rate":-5)"),
        WithGlobal(R"("core:datatype":"ri16_le","core:version":"1.2.5","core:sample_rate":"2500")"),
        WithGlobal(good + R"(,"core:num_channels":0)"),
        WithGlobal(
            R"("core:datatype":"ri16_le","core:version":"1.2.5","core:sample_rate":2500,"core:num_channels":2.5)"),
        WithGlobal(good + R"(,"velmar:decimation":0)"),
        WithGlobal(good + R"(,"velmar:decimation":99999999999)"),
        WithGlobal(good + R"(,"core:dataset":"../elsewhere.dat")"),
        WithGlobal(good + R"(,"core:dataset":"C:audio.dat")"),
        WithGlobal(good, R"("captures":{},"annotations":[])"),
        WithGlobal(good, R"("captures":[{}],"annotations":[])"),
        WithGlobal(good, R"("captures":[{"core:sample_start":-1}],"annotations":[])"),
        WithGlobal(
            good,
            R"("captures":[{"core:sample_start":0,"core:datetime":"2026-12-17T16:00:00"}],"annotations":[])"),
        WithGlobal(good, R"("captures":[{"core:sample_start":0,"core:global_index":-4}],"annotations":[])"),
        WithGlobal(
            good,
            R"("captures":[],"annotations":[{"core:sample_start":0,"velmar:loss_cause":"gremlins","velmar:lost_samples":3}]})"),
        WithGlobal(
            good,
            R"("captures":[],"annotations":[{"core:sample_start":0,"velmar:loss_cause":"port_away"}]})"),
        WithGlobal(
            good,
            R"("captures":[],"annotations":[{"velmar:loss_cause":"port_away","velmar:lost_samples":3}]})"),
        WithGlobal(good, R"("captures":[],"annotations":[7]})"),
        WithGlobal(good, R"("captures":[{"core:sample_start":10},{"core:sample_start":5}],"annotations":[])"),
        WithGlobal(good,
                   R"("captures":[],"annotations":[)"
                   R"({"core:sample_start":9,"velmar:loss_cause":"port_away","velmar:lost_samples":3},)"
                   R"({"core:sample_start":8,"velmar:loss_cause":"port_away","velmar:lost_samples":3}]})"),
    };
    for (const std::string& text : texts) {
        // The refusal has to come back as a value; an exception escaping from the JSON library
        // would fail the test.
        const SigmfReading read = ParseSigmfMetadata(text);
        EXPECT_FALSE(read.recording.has_value()) << text;
        EXPECT_FALSE(read.problem.empty()) << text;
    }
}

TEST(SigmfMetadata, AnotherProgramsRecordingIsReadWithoutVelmarsFields) {
    // The older version 1.0.0 is accepted, and a field of an unknown extension is passed over
    // without an error.
    const std::string text =
        R"({"global":{"core:datatype":"cf32_le","core:version":"1.0.0","core:sample_rate":48000,
        "core:recorder":"someone else","other:gain":3},
        "captures":[{"core:sample_start":0,"core:frequency":915e6,"core:datetime":"2026-12-17T16:00:00Z"}],
        "annotations":[{"core:sample_start":10,"core:sample_count":5,"core:label":"burst"}]})";
    const SigmfReading read = ParseSigmfMetadata(text);
    ASSERT_TRUE(read.recording.has_value()) << read.problem;
    const SigmfRecording& recording = *read.recording;
    EXPECT_EQ(recording.formatCode, 5);
    EXPECT_TRUE(recording.complexSamples);
    EXPECT_EQ(recording.channels, 1);  // SigMF's default
    EXPECT_EQ(recording.sampleRate, 48000.0);
    // Missing velmar fields take neutral values: a decimation of 1, and no measured rate rather
    // than a copy of the nominal one.
    EXPECT_EQ(recording.decimation, 1);
    EXPECT_EQ(recording.recorder, "someone else");
    EXPECT_FALSE(recording.measuredSampleRate.has_value());
    ASSERT_EQ(recording.captures.size(), 1u);
    EXPECT_EQ(recording.captures[0].utcMicroseconds, kDecember17At16);
    EXPECT_TRUE(recording.annotations.empty());  // not a loss
}

TEST(SigmfFile, TheNamesOfARecordingFollowFromEitherFile) {
    // A known ending is replaced by the wanted one, and any other is kept as part of the name:
    // run.raw becomes run.raw.sigmf-data.
    EXPECT_EQ(SigmfMetaPath("d/run"), "d/run.sigmf-meta");
    EXPECT_EQ(SigmfMetaPath("d/run.sigmf-data"), "d/run.sigmf-meta");
    EXPECT_EQ(SigmfMetaPath("d/run.sigmf-meta"), "d/run.sigmf-meta");
    EXPECT_EQ(SigmfDataPath("d/run.sigmf-meta"), "d/run.sigmf-data");
    EXPECT_EQ(SigmfDataPath("run.raw"), "run.raw.sigmf-data");

    SigmfRecording handedOver;
    // With no dataset named, the samples lie beside the metadata under the same base name. A named
    // dataset is joined to the folder of the metadata, and stands alone when that path has no
    // folder.
    EXPECT_EQ(SigmfDatasetPath("d/audio.sigmf-meta", handedOver), "d/audio.sigmf-data");
    handedOver.dataset = "audio.dat";
    EXPECT_EQ(SigmfDatasetPath("d/audio.sigmf-meta", handedOver), "d/audio.dat");
    EXPECT_EQ(SigmfDatasetPath("audio.sigmf-meta", handedOver), "audio.dat");
}

TEST(SigmfFile, MetadataIsWrittenWholeInPlaceOfTheOldAndReadBack) {
    ScratchDirectory dir;
    const std::string path = dir.Path("velmar-20261217T160000Z.sigmf-meta");
    int32_t error = 0;
    SigmfRecording first = RecordingOf(kDatatypeCases[5]);
    // One capture and no annotations, so the second write below has clearly different content to
    // put in its place.
    first.captures = {{0, 0, kDecember17At16, 0.02}};
    ASSERT_TRUE(WriteSigmfMetadataFile(path, first, Durability::Volatile, error)) << error;
    ExpectValidSigmf({path});

    // Rewritten as the recording grows: the new description replaces the old one.
    const SigmfRecording second = RecordingWithGaps(kDatatypeCases[5]);
    ASSERT_TRUE(WriteSigmfMetadataFile(path, second, Durability::Volatile, error)) << error;
    ExpectValidSigmf({path});
    const SigmfReading read = ReadSigmfMetadataFile(path);
    ASSERT_TRUE(read.recording.has_value()) << read.problem;
    EXPECT_EQ(*read.recording, second);
    // The target name with .new added must not remain after a successful write.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(SigmfFile, EveryFormatAndLayoutWrittenValidates) {
    ScratchDirectory dir;
    std::vector<std::string> paths;
    for (const DatatypeCase& c : kDatatypeCases) {
        // Datatype and channel count together keep the names apart, as in cf32_le-2.sigmf-meta; by
        // datatype alone two rows would share a file.
        paths.push_back(dir.Path(std::string(c.datatype) + "-" + std::to_string(c.channels) + ".sigmf-meta"));
        int32_t error = 0;
        ASSERT_TRUE(WriteSigmfMetadataFile(paths.back(), RecordingWithGaps(c), Durability::Volatile, error))
            << error;
    }
    ExpectValidSigmf(paths);
}

TEST(SigmfFile, AFolderThatIsNotThereFailsWithTheSystemsReasonAndLeavesNothing) {
    ScratchDirectory dir;
    // Writing does not create folders: the call fails with a non-zero error, and the missing
    // folder stays missing.
    const std::string path = dir.Path("missing/run.sigmf-meta");
    int32_t error = 0;
    EXPECT_FALSE(WriteSigmfMetadataFile(path, RecordingOf(kDatatypeCases[0]), Durability::Volatile, error));
    EXPECT_NE(error, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
}

TEST(SigmfFile, AFileThatCannotBeReadOrParsedIsAProblem) {
    ScratchDirectory dir;
    EXPECT_FALSE(ReadSigmfMetadataFile(dir.Path("none.sigmf-meta")).recording.has_value());
    // Three bytes of an object that is never closed, like a file cut off part of the way through.
    WriteWholeFile(dir.Path("cut.sigmf-meta"), {'{', '"', 'g'});
    const SigmfReading cut = ReadSigmfMetadataFile(dir.Path("cut.sigmf-meta"));
    EXPECT_FALSE(cut.recording.has_value());
    EXPECT_EQ(cut.problem, "not JSON");
}

}  // namespace
