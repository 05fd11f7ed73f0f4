// Someone who may write in a folder Velmar writes in plants a link under the name of a file
// Velmar is about to make, to have it write into one of the user's files. Every writer that
// makes its files through the durable-file helpers removes the link, never following it.
// (POSIX only: making links on Windows takes a privilege.)
#include "archive/archive_recording.h"
#include "archive/recording_names.h"
#include "health/event_log_file.h"
#include "health/metrics_writer.h"
#include "output/audio_file_writer.h"
#include "output/handoff_description.h"
#include "platform/durable_file.h"
#include "sigmf/sigmf_file.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// 2026-12-17T16:00:00Z, in nanoseconds.
constexpr int64_t kArchiveStartNs = int64_t{1797523200} * 1000000000;

std::string ArchiveBase(const std::string& folder) {
    return folder + "/" + RecordingBaseName(kArchiveStartNs);
}

// Each writer: the name it makes a new file under first, and the write itself, which returns the
// file it made (whole, in place).
struct WriterCase {
    const char* writer;
    std::string (*newName)(const std::string& folder);
    std::string (*write)(const std::string& folder);
};

std::string MetricsFile(const std::string& folder) {
    MetricsWriter writer;
    MetricsDocument document{};
    std::snprintf(document.path, sizeof document.path, "%s/velmar.prom", folder.c_str());
    const char text[] = "velmar_frames_total 1\n";
    std::memcpy(document.text, text, sizeof text - 1);
    document.length = sizeof text - 1;
    writer.Finish(&document, std::chrono::seconds(10));
    return document.path;
}

// A log past its limit: the trim makes the log anew.
std::string TrimmedEventLog(const std::string& folder) {
    const std::string path = folder + "/events.log";
    EventLogFile log(200);
    log.SetPath(path.c_str());
    for (int line = 0; line < 5; ++line) {
        log.WriteLine("2026-12-17T16:00:00.000+00:00 a line of the log that takes its room");
    }
    return path;
}

std::string HandOffMetadata(const std::string& folder) {
    TransferredFile file;
    file.Start(true, SampleLayout{FORMAT_INT16, 2, false});
    file.recovered = true;
    file.samples = 10;
    const std::string path = folder + "/audio.sigmf-meta";
    int32_t error = 0;
    WriteHandOffMetadata(path.c_str(), (folder + "/audio.dat").c_str(), file, HandOffContext{}, error);
    return path;
}

// An archive recording opened and closed: its metadata, written durably, and its segment log.
std::string ArchiveMetadata(const std::string& folder) {
    auto block = std::make_unique<ArchiveBlock>();
    std::snprintf(block->folder, sizeof block->folder, "%s", folder.c_str());
    block->layout = SampleLayout{FORMAT_INT16, 2, false};
    block->firstTime = SampleTime{true, kArchiveStartNs, 1000000};
    block->samples = 1;
    block->byteCount = 4;
    ArchiveRecording recording;
    std::string failure;
    if (recording.Open(*block, failure)) {
        recording.Append(*block, failure);
        recording.Close(failure);
    }
    return SigmfMetaPath(ArchiveBase(folder));
}

std::string WithSuffix(const std::string& path) {
    return path + kReplacementSuffix;
}

const WriterCase kWriters[] = {
    {"metrics file", [](const std::string& f) { return WithSuffix(f + "/velmar.prom"); }, MetricsFile},
    {"event log's trim", [](const std::string& f) { return WithSuffix(f + "/events.log"); }, TrimmedEventLog},
    {"hand-off metadata", [](const std::string& f) { return WithSuffix(f + "/audio.sigmf-meta"); },
     HandOffMetadata},
    {"archive metadata", [](const std::string& f) { return WithSuffix(SigmfMetaPath(ArchiveBase(f))); },
     ArchiveMetadata},
    {"archive segment log", [](const std::string& f) { return SegmentLogPath(ArchiveBase(f)); },
     ArchiveMetadata},
};

TEST(PlantedLink, NoWriterFollowsALinkPlantedUnderItsNewFilesName) {
    for (const WriterCase& c : kWriters) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.writer) + (dangling ? ", a dangling link" : ", a link to a file"));
            ScratchDirectory scratch;
            const std::string folder = scratch.Path("run");
            std::filesystem::create_directory(folder);
            const std::string victim = scratch.Path("precious.txt");
            WriteWholeFile(victim, {'k', 'e', 'e', 'p'});
            const std::string target = dangling ? scratch.Path("nowhere.txt") : victim;
            const std::string planted = c.newName(folder);
            std::filesystem::create_symlink(target, planted);

            const std::string written = c.write(folder);
            EXPECT_EQ(ReadWholeFile(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
            EXPECT_FALSE(std::filesystem::exists(scratch.Path("nowhere.txt")));
            EXPECT_FALSE(std::filesystem::is_symlink(planted));
            EXPECT_EQ(LookAtEntry(written.c_str()).kind, EntryKind::RegularFile);
            EXPECT_FALSE(ReadWholeFile(written).empty());
        }
    }
}

}  // namespace
