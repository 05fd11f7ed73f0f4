#pragma once

#include <cstdint>
#include <string>

#include "archive/sigmf_metadata.h"
#include "platform/file_io.h"

// The file names of a recording: BASE.sigmf-meta beside BASE.sigmf-data.
inline constexpr const char* kSigmfMetaExtension = ".sigmf-meta";
inline constexpr const char* kSigmfDataExtension = ".sigmf-data";

// The metadata's path for BASE, or for either file of a recording (BASE.sigmf-data or
// BASE.sigmf-meta given); and likewise the data's.
// Writes all of `text` to `file`; false when a write fails or takes nothing.
bool WriteWholeText(FileHandle file, const std::string& text);

std::string SigmfMetaPath(const std::string& path);
std::string SigmfDataPath(const std::string& path);

// The path of the data a recording's metadata at `metaPath` describe: its core:dataset in the
// same folder, or else BASE.sigmf-data.
std::string SigmfDatasetPath(const std::string& metaPath, const SigmfRecording& recording);

// Writes the metadata file whole, in one step for any reader: a new file PATH.new in the same
// folder (one left by a crash is replaced), synced to the disk, then renamed over PATH. A reader
// or a crash finds the old metadata or the new, never a part. False with the system's error
// number in `systemError` (PATH.new is then removed).
bool WriteSigmfMetadataFile(const std::string& path, const SigmfRecording& recording, int32_t& systemError);

// Reads and parses a metadata file (see ParseSigmfMetadata); a file that cannot be read is a
// problem too.
SigmfReading ReadSigmfMetadataFile(const std::string& path);
