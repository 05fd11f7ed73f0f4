#pragma once

#include <cstdint>
#include <string>

#include "platform/durable_file.h"
#include "sigmf/sigmf_metadata.h"

// The file names of a recording: BASE.sigmf-meta beside BASE.sigmf-data; while it is written,
// the log of its segments too (archive/segment_log.h).
inline constexpr const char* kSigmfMetaExtension = ".sigmf-meta";
inline constexpr const char* kSigmfDataExtension = ".sigmf-data";
inline constexpr const char* kSegmentLogExtension = ".sigmf-segments";

// The metadata's path for BASE, or for either file of a recording (BASE.sigmf-data or
// BASE.sigmf-meta given); and likewise the data's and the segment log's.
std::string SigmfMetaPath(const std::string& path);
std::string SigmfDataPath(const std::string& path);
std::string SegmentLogPath(const std::string& path);

// The path of the data a recording's metadata at `metaPath` describe: its core:dataset in the
// same folder, or else BASE.sigmf-data.
std::string SigmfDatasetPath(const std::string& metaPath, const SigmfRecording& recording);

// Writes the metadata file whole, in one step for any reader (ReplaceFileWhole): a reader or a
// crash finds the old metadata or the new, never a part; with SurvivesPowerCut a power cut too.
// False with the system's error number in `systemError`.
bool WriteSigmfMetadataFile(const std::string& path, const SigmfRecording& recording, Durability durability,
                            int32_t& systemError);

// Reads and parses a metadata file (see ParseSigmfMetadata); a file that cannot be read is a
// problem too.
SigmfReading ReadSigmfMetadataFile(const std::string& path);
