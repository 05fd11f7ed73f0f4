#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_block.h"
#include "platform/file_io.h"
#include "sigmf/sigmf_metadata.h"

// One recording of the archive while it is written: DIR/velmar-<first sample's UTC>.sigmf-data,
// and beside it its metadata, which says velmar:recording_open until the recording is closed.
// The station's record: what a sync has put on the disk survives a power cut. The data are
// created with their folder synced, and the metadata written whole and durably before the
// first sample. A new capture segment goes into the segment log (segment_log.h) before its
// first sample, so that a crash never leaves samples past a loss described as if no loss had
// been; at each sync the data reach the disk and the metadata, if a segment came, are written
// whole and durably again, and at the close the last time.
// Writer thread only. A failure returns false with the step, the path and the system's reason.
class ArchiveRecording {
public:
    ArchiveRecording() = default;
    ~ArchiveRecording();
    ArchiveRecording(const ArchiveRecording&) = delete;
    ArchiveRecording& operator=(const ArchiveRecording&) = delete;

    bool IsOpen() const { return data != kInvalidFileHandle; }
    const std::string& BaseName() const { return baseName; }
    int64_t Samples() const { return samples; }

    // Creates the recording named by the block's first sample (whose time must be known) in the
    // block's folder, with the block's shape, and writes its first metadata.
    bool Open(const ArchiveBlock& block, std::string& failure);
    // Appends the block's samples (the block's segments become captures and annotations).
    bool Append(const ArchiveBlock& block, std::string& failure);
    // The data on the disk, and the metadata rewritten to describe them if a segment came.
    bool Sync(std::string& failure);
    // Syncs and marks the recording closed; the recording is closed even when a step fails.
    bool Close(std::string& failure);
    // Its data are no longer where it made them (its folder or its files were removed).
    bool Removed() const;
    // Lets go of a removed recording: its files are closed, nothing is written for it.
    void Abandon();

private:
    bool Describe(const ArchiveSegmentStart& start, int64_t at, std::string& failure);
    bool WithinLastCapture(const SampleTime& time, int64_t at) const;
    bool WriteMetadata(std::string& failure);
    void CloseLog();
    bool CreateData(const ArchiveBlock& block, std::string& failure);
    bool Fail(const char* step, const std::string& path, int32_t error, std::string& failure);

    FileHandle data = kInvalidFileHandle;
    FileHandle log = kInvalidFileHandle;
    std::string baseName;
    std::string dataPath;
    std::string metaPath;
    std::string logPath;
    SigmfRecording description;
    // The description holds segments that the metadata on the disk do not.
    bool segmentsLogged = false;
    int64_t samples = 0;
};

// The description a block's shape gives a recording (no captures yet).
SigmfRecording DescribeArchiveShape(const ArchiveBlock& block);
