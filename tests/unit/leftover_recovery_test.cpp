/*
 * Tests what becomes of the temporary file an earlier run left: handed to the consumer, set aside
 * under a dated name, removed, or left as it is. Each fixture test plants files in a scratch
 * directory, calls Recover, which decides the outcome, and where a hand-off matters then calls
 * ServiceOutputFile, one tick, which carries it out and opens the run's own temporary file. The
 * code under test works through globals such as settings, fileWriter, lastStatus and
 * streamCounters, so SetUp must reset them before each recovery. The last test checks the naming
 * function alone, without the fixture.
 */
#include "output/leftover_recovery.h"

#include "base/run_state.h"
#include "base/settings.h"
#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/handoff_description.h"
#include "output/output_transfer.h"
#include "output/status_codes.h"
#include "output/temporary_file_metadata.h"
#include "platform/durable_file.h"
#include "platform/file_io.h"
#include "sigmf/sigmf_file.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// 2026-12-17 17:23:01 UTC.
const std::chrono::system_clock::time_point kNow =
    sys_days{std::chrono::year{2026} / 12 / 17} + 17h + 23min + 1s;
// Must agree with kNow and with the name audio.tmp in the fixture: the stamp goes between the stem
// and the suffix. Changing any of the three means changing the others.
constexpr const char* kRecoveredName = "audio-recovered-20261217T172301Z.tmp";

// The fields are format, components and whether the layout is complex. This one, the default for
// Recover, makes 2 components of 2 bytes, so 4 bytes a sample; the other two each differ from it
// in a way that must prevent a hand-off.
constexpr SampleLayout kInt16Real{FORMAT_INT16, 2, false};
constexpr SampleLayout kInt8Real{FORMAT_INT8, 2, false};
constexpr SampleLayout kInt16Complex{FORMAT_INT16, 4, true};

// Counts up from `first` and wraps past 255, so Bytes(400, 11) holds 0 again at index 245. A
// shorter run with the same start is a prefix of a longer one: Bytes(403, 7) cut to 400 bytes
// equals Bytes(400, 7).
std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Builds the older text record. The first line is what marks it as ours: the "foreign record" case
// has the other three lines without it and must count as unreadable.
std::string RecordText(const SampleLayout& layout) {
    return "velmar temporary file\nformat " + std::to_string(layout.format) + "\ncomponents " +
           std::to_string(layout.components) + "\nlayout " + (layout.complex ? "iq" : "real") + "\n";
}

void WriteText(const std::string& path, const std::string& text) {
    WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class LeftoverRecoveryTest : public ::testing::Test {
protected:
    // Run by the framework once per test and called again by hand for each row of the table tests,
    // so it must work repeatedly. It resets globals only; files in the scratch directory stay, and
    // the loops remove those themselves.
    void SetUp() override {
        settings = CaptureSettings{};
        // Lets small amounts go over at a tick: one test expects 8 bytes of new samples to be
        // delivered.
        settings.minFileSize = 0;
        std::strcpy(settings.outputFileName, dir.Path("audio.dat").c_str());
        std::strcpy(settings.tempFileName, tempPath.c_str());
        lastStatus = 0;
        // Replaces the global writer with a fresh object in the same storage, so nothing of an
        // earlier test or row carries over. The two calls belong together: the object must exist
        // again before anything uses it, the destructor at exit included.
        std::destroy_at(&fileWriter);
        std::construct_at(&fileWriter);
        ASSERT_TRUE(decimatingBuffer.Init(4096, 2500.0, 1, 0.0, false, 2));
        outputCursor = 0;
        handOffPending = false;
        isRunning = 1;
        // Tests compare filesHandedOver with exact counts, so each recovery has to start from
        // zero.
        ResetStreamCounters();
    }

    // Closes the writer's file while the scratch directory still exists: the fixture's members,
    // `dir` among them, are destroyed only after TearDown.
    void TearDown() override {
        fileWriter.CloseFile();
        settings = CaptureSettings{};
        lastStatus = 0;
        handOffPending = false;
    }

    // A leftover of `bytes`, with the record `record` beside it (none when empty).
    void LeaveBehind(const std::vector<uint8_t>& bytes, const std::string& record) {
        WriteWholeFile(tempPath, bytes);
        if (!record.empty()) {
            WriteText(recordPath, record);
        }
    }

    // Passes the fixed kNow as the time, which makes the recovered name predictable. `now` is the
    // layout the present run is configured for, against which the record is compared.
    LeftoverReport Recover(const SampleLayout& now = kInt16Real) {
        return RecoverLeftoverTemporaryFile(tempPath.c_str(), now, kNow);
    }

    // Plays the consumer: reads the output file and removes it, which frees the name for the next
    // hand-off. A missing file fails the removal check.
    std::vector<uint8_t> TakeOutputFile() const {
        std::vector<uint8_t> bytes = ReadWholeFile(outputPath);
        EXPECT_TRUE(RemoveFile(outputPath.c_str()));
        return bytes;
    }

    bool Exists(const std::string& path) const { return PathExists(path.c_str()); }
    std::string StatusText() const { return GetStatusText(lastStatus); }

    // Members are initialised in the order declared, and the later ones are built from `dir` and
    // `tempPath`, so these two must stay ahead of them.
    ScratchDirectory dir;
    std::string tempPath = dir.Path("audio.tmp");
    std::string recordPath = tempPath + ".format";  // an earlier version's text record
    std::string sigmfRecordPath = tempPath + ".sigmf-meta";
    std::string outputPath = dir.Path("audio.dat");
    std::string recoveredPath = dir.Path(kRecoveredName);
};

// What becomes of the file an earlier run left, by its record and its size, with the format
// now configured being 16-bit integers, two real components (4 bytes a sample).
TEST_F(LeftoverRecoveryTest, EachLeftoverIsHandedOverKeptAsideOrRemovedByItsRecord) {
    // Removed and Nothing both leave no file behind; they differ in the reported outcome, and in
    // that a removal is announced in the status while an empty leftover is not.
    enum class Expect { HandedOver, KeptAside, Removed, Nothing };
    struct Case {
        const char* name;
        size_t size;
        std::string record;
        Expect expect;
        // At 4 bytes a sample, 403 bytes are 100 whole samples and 3 bytes over, so 400 are
        // delivered; 3 bytes alone hold no sample, so 0.
        size_t deliveredSize;  // of what is handed over or kept
        const char* statusPart;
    };
    const Case cases[] = {
        {"record matches", 400, RecordText(kInt16Real), Expect::HandedOver, 400,
         "goes to the consumer first"},
        {"other format", 400, RecordText(kInt8Real), Expect::KeptAside, 400,
         "(recorded as format 1, 2 components, real, now format 2, 2 components, real)"},
        {"other layout", 400, RecordText(kInt16Complex), Expect::KeptAside, 400,
         "(recorded as format 2, 4 components, I/Q, now format 2, 2 components, real)"},
        {"no record", 400, "", Expect::KeptAside, 400, "(no record of its format)"},
        {"unreadable record", 400, "velmar temporary file\nformat two\n", Expect::KeptAside, 400,
         "(its record of the format is unreadable)"},
        {"foreign record", 400, "format 2\ncomponents 2\nlayout real\n", Expect::KeptAside, 400,
         "(its record of the format is unreadable)"},
        {"trailing partial sample", 403, RecordText(kInt16Real), Expect::HandedOver, 400, "(400 bytes)"},
        {"partial sample only", 3, RecordText(kInt16Real), Expect::Removed, 0,
         "held no whole sample (3 bytes)"},
        {"empty with record", 0, RecordText(kInt16Real), Expect::Nothing, 0, nullptr},
        {"empty without record", 0, "", Expect::Nothing, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Repeats the reset for this row; on the first row it merely runs a second time after the
        // framework's own call.
        SetUp();
        const std::vector<uint8_t> bytes = Bytes(c.size, 11);
        const std::vector<uint8_t> delivered(bytes.begin(),
                                             bytes.begin() + static_cast<long>(c.deliveredSize));
        LeaveBehind(bytes, c.record);

        const LeftoverReport report = Recover();
        // One tick has to be enough both to hand the leftover over and to open the run's own
        // temporary file, as checked further down.
        ServiceOutputFile();  // the first tick

        switch (c.expect) {
            case Expect::HandedOver:
                EXPECT_EQ(report.outcome, LeftoverOutcome::HandOff) << c.name;
                EXPECT_EQ(TakeOutputFile(), delivered) << c.name;
                // Exactly 1 also shows that the new, still empty temporary file was not handed
                // over as a second one.
                EXPECT_EQ(streamCounters.filesHandedOver.load(), 1) << c.name << ": counted as handed over";
                EXPECT_FALSE(Exists(recoveredPath)) << c.name;
                break;
            case Expect::KeptAside:
                EXPECT_EQ(report.outcome, LeftoverOutcome::SetAside) << c.name;
                EXPECT_EQ(ReadWholeFile(recoveredPath), delivered) << c.name;
                // The old text record moves along with the file it describes, under the recovered
                // name plus ".format"; with no record to begin with, none may appear.
                EXPECT_EQ(Exists(recoveredPath + ".format"), !c.record.empty())
                    << c.name << ": its record beside it";
                EXPECT_FALSE(Exists(outputPath)) << c.name << ": a consumer could take it for this run's";
                EXPECT_EQ(streamCounters.filesHandedOver.load(), 0) << c.name;
                break;
            case Expect::Removed:
            case Expect::Nothing:
                EXPECT_EQ(report.outcome,
                          c.expect == Expect::Removed ? LeftoverOutcome::Removed : LeftoverOutcome::None)
                    << c.name;
                EXPECT_FALSE(Exists(recoveredPath)) << c.name;
                EXPECT_FALSE(Exists(outputPath)) << c.name;
                break;
        }
        // Only the rows for an empty leftover have no status text; there the status must stay 0.
        if (c.statusPart != nullptr) {
            EXPECT_EQ(lastStatus, STATUS_LEFTOVER_RECOVERED) << c.name;
            EXPECT_NE(
                StatusText().find(std::string("recovered the temporary file of an earlier run: ") + tempPath),
                std::string::npos)
                << c.name << ": " << StatusText();
            EXPECT_NE(StatusText().find(c.statusPart), std::string::npos) << c.name << ": " << StatusText();
        } else {
            EXPECT_EQ(lastStatus, 0) << c.name << ": an empty file is no news";
        }
        // The old record has gone or moved; the run's own temporary file has the name now, with
        // a record of the new kind.
        EXPECT_FALSE(Exists(recordPath)) << c.name;
        EXPECT_TRUE(fileWriter.IsOpen()) << c.name;
        EXPECT_EQ(fileWriter.GetBytesWritten(), 0) << c.name;
        // The new record is read back through the real reader, not compared as text, so the check
        // holds for the layout rather than the wording.
        TransferredFile recorded;
        EXPECT_EQ(ReadTemporaryFileMetadata(sigmfRecordPath.c_str(), recorded), RecordState::Read) << c.name;
        EXPECT_EQ(recorded.layout, kInt16Real) << c.name;

        // The writer still has tempPath open, so it is closed before the files go. Everything a
        // row may have made is removed, since a file left here would change the next row's
        // outcome; most names will not exist, so the results are not checked.
        fileWriter.CloseFile();
        for (const std::string& path : {tempPath, recordPath, sigmfRecordPath, outputPath, recoveredPath,
                                        recoveredPath + ".format"}) {
            RemoveFile(path.c_str());
        }
    }
}

// The consumer has not yet taken the earlier run's last output file: the leftover waits for the
// name, and no new temporary file is opened meanwhile; then the consumer gets the leftover,
// then this run's samples, in order.
TEST_F(LeftoverRecoveryTest, ALeftoverWaitsForTheOutputNameAndGoesBeforeTheNewSamples) {
    // Two samples of two components. Each value is a multiple of 256, so as a little-endian 16-bit
    // integer it has a zero low byte: 256 is 0x0100, written 00 01, and 1024 is 0x0400, written 00
    // 04.
    const std::vector<double> newSamples = {256.0, 512.0, 768.0, 1024.0};
    WriteWholeFile(outputPath, {0xEE});
    LeaveBehind(Bytes(40, 1), RecordText(kInt16Real));
    // The decision to hand over is made even though the output name is taken; only the rename
    // waits, and that is tried at the ticks.
    ASSERT_EQ(Recover().outcome, LeftoverOutcome::HandOff);

    ASSERT_EQ(decimatingBuffer.EnterSamples(newSamples.data(), 2), 1);
    // Two ticks, so that the leftover is shown to stay pending after a failed attempt and not just
    // to survive the first.
    ServiceOutputFile();
    ServiceOutputFile();
    EXPECT_FALSE(fileWriter.IsOpen()) << "a new temporary file would take the leftover's name";
    EXPECT_EQ(ReadWholeFile(tempPath), Bytes(40, 1));
    EXPECT_EQ(ReadWholeFile(outputPath), (std::vector<uint8_t>{0xEE}))
        << "the earlier output file is left alone";
    EXPECT_EQ(outputCursor, 0) << "the new samples wait in the buffer";

    // With the name free, the next tick delivers the leftover and the one after it the 8 bytes of
    // new samples. The output file must be taken between the two, or the second hand-off would
    // have to wait in turn.
    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    EXPECT_EQ(TakeOutputFile(), Bytes(40, 1));
    ServiceOutputFile();
    EXPECT_EQ(TakeOutputFile(), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}));
    EXPECT_EQ(streamCounters.filesHandedOver.load(), 2);
}

// A record as this version writes it when a file opens: 16-bit real samples of two channels,
// the first numbered 5000 and taken at 16:00:02 within 1 ms.
std::string SigmfRecordText(const char* datatype) {
    // The layout follows from the datatype and the channel count: "ri16_le" with 2 channels
    // matches kInt16Real, while "ru8" is reported as format 1. The dataset names the temporary
    // file, so a test can tell whether it was rewritten when the file got another name.
    return std::string(R"({"global": {"core:datatype": ")") + datatype +
           R"(", "core:sample_rate": 2500.0, "core:num_channels": 2, "core:version": "1.2.5",
  "core:recorder": "velmar", "core:dataset": "audio.tmp"},
 "captures": [{"core:sample_start": 0, "core:global_index": 5000,
   "core:datetime": "2026-12-17T16:00:02.000000Z"}],
 "annotations": []})";
}

// Throws on text that is not valid JSON, which the framework reports as a failure of the test.
nlohmann::json ReadJson(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
}

// Runs an external validator and expects exit code 0. Without VELMAR_SIGMF_VALIDATOR at build time
// it checks nothing, so the tests also compare the important fields themselves. VELMAR_PYTHON and
// VELMAR_SIGMF_SCHEMA must be string literals too, as they are joined into the command.
void ExpectValidSigmf(const std::string& path, const std::string& name) {
#ifdef VELMAR_SIGMF_VALIDATOR
    const std::string command =
        "\"" VELMAR_PYTHON "\" \"" VELMAR_SIGMF_VALIDATOR "\" \"" VELMAR_SIGMF_SCHEMA "\" \"" + path + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << name << ": " << path << " does not validate";
#else
    (void)path;
    (void)name;
#endif
}

// A leftover with the record of this version: with /meta=1 its metadata go over before it, as
// the record describes it; set aside, its metadata go beside it under its new name.
TEST_F(LeftoverRecoveryTest, ALeftoverWithItsSigmfRecordKeepsItsMetadata) {
    struct Case {
        const char* name;
        int32_t meta;
        std::string record;
        bool handedOver;
        const char* statusPart;
    };
    const Case cases[] = {
        {"meta asked for", 1, SigmfRecordText("ri16_le"), true, "as " /* then the output name */},
        {"meta not asked for", 0, SigmfRecordText("ri16_le"), true, "goes to the consumer first"},
        {"other format", 1, SigmfRecordText("ru8"), false,
         "(recorded as format 1, 2 components, real, now format 2, 2 components, real)"},
        {"other format, meta not asked for", 0, SigmfRecordText("ru8"), false, "recorded as format 1"},
        {"record cut short", 1, SigmfRecordText("ri16_le").substr(0, 100), false,
         "(its record of the format is unreadable)"},
    };
    const std::string metaPath = dir.Path("audio.sigmf-meta");
    const std::string keptMetaPath = recoveredPath + ".sigmf-meta";
    for (const Case& c : cases) {
        SetUp();
        // Has to follow SetUp, which puts all settings back to their defaults.
        settings.handOffMetadata = c.meta;
        // 100 whole samples and a partial one a crash left behind.
        WriteWholeFile(tempPath, Bytes(403, 7));
        WriteText(sigmfRecordPath, c.record);
        const LeftoverReport report = Recover();
        // Read from the report before the tick, so the text is that of the decision itself.
        EXPECT_NE(std::string(report.text).find(c.statusPart), std::string::npos) << c.name << ": " << report.text;
        ServiceOutputFile();

        if (c.handedOver) {
            EXPECT_EQ(report.outcome, LeftoverOutcome::HandOff) << c.name;
            // Without the setting the samples still go over, but no metadata file may appear
            // beside them.
            EXPECT_EQ(Exists(metaPath), c.meta == 1) << c.name;
            if (c.meta == 1) {
                EXPECT_NE(std::string(report.text).find("with its metadata"), std::string::npos) << c.name;
                ExpectValidSigmf(metaPath, c.name);
                const nlohmann::json meta = ReadJson(metaPath);
                EXPECT_EQ(meta["global"]["core:datatype"], "ri16_le") << c.name;
                // The record said "audio.tmp"; the metadata handed over must name the file the
                // consumer gets. The sample index and time below must come through unchanged,
                // since they describe the earlier run's samples and not this run's.
                EXPECT_EQ(meta["global"]["core:dataset"], "audio.dat") << c.name;
                // Stops the test here if the count is wrong, because the next lines index the
                // first capture without a check of their own.
                ASSERT_EQ(meta["captures"].size(), 1u) << c.name;
                EXPECT_EQ(meta["captures"][0]["core:global_index"], 5000) << c.name;
                EXPECT_EQ(meta["captures"][0]["core:datetime"], "2026-12-17T16:00:02.000000Z") << c.name;
            }
            EXPECT_EQ(TakeOutputFile(), Bytes(400, 7)) << c.name;
        } else {
            EXPECT_EQ(report.outcome, LeftoverOutcome::SetAside) << c.name;
            EXPECT_FALSE(Exists(outputPath)) << c.name;
            EXPECT_FALSE(Exists(metaPath)) << c.name;
            // Holds for the row with the setting at 0 as well: a file set aside keeps its metadata
            // whether or not the consumer wants any.
            ASSERT_TRUE(Exists(keptMetaPath)) << c.name;
            // Tells the record cut to 100 characters from the complete ones, which are longer than
            // 200. The cut one cannot be parsed, so it must be kept byte for byte; a complete one
            // gets the recovered name as its dataset.
            if (c.record.size() < 200) {
                const std::vector<uint8_t> kept = ReadWholeFile(keptMetaPath);
                EXPECT_EQ(std::string(kept.begin(), kept.end()), c.record) << c.name << ": kept as it was";
            } else {
                ExpectValidSigmf(keptMetaPath, c.name);
                const nlohmann::json meta = ReadJson(keptMetaPath);
                EXPECT_EQ(meta["global"]["core:datatype"], "ru8") << c.name;
                EXPECT_EQ(meta["global"]["core:dataset"], kRecoveredName) << c.name;
                EXPECT_EQ(meta["captures"][0]["core:global_index"], 5000) << c.name;
            }
        }
        fileWriter.CloseFile();
        for (const std::string& path : {tempPath, sigmfRecordPath, outputPath, metaPath, recoveredPath,
                                        keptMetaPath}) {
            RemoveFile(path.c_str());
        }
    }
}

// The crash came while the record was being replaced: its new copy goes, the record speaks.
TEST_F(LeftoverRecoveryTest, ARecordsNewCopyLeftByACrashIsRemoved) {
    settings.handOffMetadata = 1;
    WriteWholeFile(tempPath, Bytes(40, 1));
    WriteText(sigmfRecordPath, SigmfRecordText("ri16_le"));
    // Only 30 characters, so not readable as a record. If recovery used this copy, the outcome
    // could not be a hand-off with index 5000.
    WriteText(sigmfRecordPath + ".new", SigmfRecordText("ri16_le").substr(0, 30));
    EXPECT_EQ(Recover().outcome, LeftoverOutcome::HandOff);
    EXPECT_FALSE(Exists(sigmfRecordPath + ".new"));
    ServiceOutputFile();
    EXPECT_EQ(ReadJson(dir.Path("audio.sigmf-meta"))["captures"][0]["core:global_index"], 5000);
    EXPECT_EQ(TakeOutputFile(), Bytes(40, 1));
}

// A recovered name already taken (an earlier recovery in the same second) is never replaced.
TEST_F(LeftoverRecoveryTest, ATakenRecoveredNameIsNeverReplaced) {
    // The plain name and the one numbered 2 are both taken, so the search must go on to 3. Each
    // file has its own contents, which shows that neither was overwritten.
    WriteWholeFile(recoveredPath, {1});
    WriteWholeFile(dir.Path("audio-recovered-20261217T172301Z-2.tmp"), {2});
    LeaveBehind(Bytes(8, 3), "");
    EXPECT_EQ(Recover().outcome, LeftoverOutcome::SetAside);
    EXPECT_EQ(ReadWholeFile(recoveredPath), (std::vector<uint8_t>{1}));
    EXPECT_EQ(ReadWholeFile(dir.Path("audio-recovered-20261217T172301Z-2.tmp")), (std::vector<uint8_t>{2}));
    EXPECT_EQ(ReadWholeFile(dir.Path("audio-recovered-20261217T172301Z-3.tmp")), Bytes(8, 3));
    EXPECT_FALSE(Exists(tempPath));
}

// The crash came between a hand-off's rename and the removal of the file's record.
TEST_F(LeftoverRecoveryTest, ARecordWithoutItsFileIsRemoved) {
    // No temporary file is written here. A record left lying could be taken to describe the next
    // file under that name, so it goes, and without a status, as no samples were involved.
    WriteText(recordPath, RecordText(kInt8Real));
    EXPECT_EQ(Recover().outcome, LeftoverOutcome::None);
    EXPECT_FALSE(Exists(recordPath));
    EXPECT_EQ(lastStatus, 0);
}

// Another velmar's open temporary file is no leftover: it is neither renamed nor handed over.
TEST_F(LeftoverRecoveryTest, AFileAnotherVelmarHoldsOpenIsLeftAlone) {
    // A handle held open in this process stands for the other program. The record written below
    // matches the configured format, so the open handle is the one thing that keeps the file from
    // being handed over.
    const FileHandle other = CreateFileExclusively(tempPath.c_str(), Durability::Volatile);
    ASSERT_NE(other, kInvalidFileHandle);
    const uint8_t bytes[] = {1, 2, 3, 4};
    uint32_t written = 0;
    ASSERT_TRUE(WriteToFile(other, bytes, sizeof bytes, written));
    WriteText(recordPath, RecordText(kInt16Real));

    EXPECT_EQ(Recover().outcome, LeftoverOutcome::NotRecovered);
    // With nothing pending, later ticks will not try to rename the file either.
    EXPECT_FALSE(handOffPending);
    EXPECT_FALSE(Exists(recoveredPath));
    EXPECT_NE(StatusText().find("could not be opened; left as it is"), std::string::npos) << StatusText();
    CloseFileHandle(other);
    EXPECT_EQ(ReadWholeFile(tempPath), (std::vector<uint8_t>{1, 2, 3, 4}));
}

#ifndef _WIN32
// A link under the temporary name is no leftover of ours: what it points at is not handed over,
// renamed or cut.
TEST_F(LeftoverRecoveryTest, ALinkUnderTheTemporaryNameIsNoLeftover) {
    const std::string victim = dir.Path("victim.dat");
    // 7 bytes are one whole sample and 3 bytes over, so following the link and trimming the
    // partial sample would shorten this file to 4 bytes and be noticed.
    WriteWholeFile(victim, Bytes(7, 1));
    std::filesystem::create_symlink(victim, tempPath);
    WriteText(recordPath, RecordText(kInt16Real));
    EXPECT_EQ(Recover().outcome, LeftoverOutcome::None);
    ServiceOutputFile();
    EXPECT_EQ(ReadWholeFile(victim), Bytes(7, 1));
    EXPECT_FALSE(Exists(outputPath));
    // Looks at the entry itself, so a link still in place would not pass as the regular file it
    // points at.
    EXPECT_EQ(LookAtEntry(tempPath.c_str()).kind, EntryKind::RegularFile)
        << "the new temporary file took its place";
}
#endif

// The suffix starts at the last dot of the file name part only; dots in directory names do not
// count, so "run.d/capture" gets the stamp at its very end. Both slash and backslash end the
// directory part on every platform. An `n` of 1 adds no number, while 2 and 3 add "-2" and "-3".
TEST(RecoveredFileName, SaysRecoveredAndWhenBeforeTheSuffixOfTheFileNamePart) {
    struct Case {
        const char* temporaryName;
        int n;
        const char* recovered;
    };
    const Case cases[] = {
        {"audio.tmp", 1, "audio-recovered-20261217T172301Z.tmp"},
        {"/home/john.smith/cap/audio.tmp", 1, "/home/john.smith/cap/audio-recovered-20261217T172301Z.tmp"},
        {"C:\\Users\\first.last\\x.tem", 2, "C:\\Users\\first.last\\x-recovered-20261217T172301Z-2.tem"},
        {"run.d/capture", 3, "run.d/capture-recovered-20261217T172301Z-3"},
    };
    for (const Case& c : cases) {
        char name[512];
        RecoveredFileName(c.temporaryName, kNow, c.n, name, sizeof name);
        EXPECT_STREQ(name, c.recovered) << c.temporaryName;
    }
    char name[512];
    // Rounding 5.999 seconds would give 06; the expected 05 shows that the fraction is dropped.
    // Month, day, hour, minute and second are all single digits, to exercise the padding.
    RecoveredFileName("a.tmp", sys_days{std::chrono::year{2027} / 1 / 2} + 3h + 4min + 5s + 999ms, 1, name,
                      sizeof name);
    EXPECT_STREQ(name, "a-recovered-20270102T030405Z.tmp") << "zero-padded, seconds cut";
}

}  // namespace
