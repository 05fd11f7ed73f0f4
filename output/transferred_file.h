#pragma once

#include <cstdint>
#include <vector>

#include "output/temporary_file_record.h"

// What the transfer knows of the samples it put into one temporary file: where they stand among
// the decimated samples since the launch, and the places where it had to skip some. The
// description handed over with the file (/meta=1) is made from this.

// Samples missing between two samples of the file: the ring overwrote them before the transfer
// took them (or a stop of the transfer gave them up).
struct TransferGap {
    int64_t fileSample = 0;   // the file's first sample after the gap
    int64_t lostSamples = 0;
};

struct TransferredFile {
    bool describe = false;    // /meta was 1 when the file was opened
    SampleLayout layout{0, 0, false};
    int64_t firstSample = 0;  // the number of its first sample, as the ring counts them
    int64_t samples = 0;      // samples in the file
    std::vector<TransferGap> gaps;
    int64_t nextNumber = 0;   // the number the next sample has when nothing is skipped

    // Forgets what the file held, for a new one (keeps the room of the gaps).
    void Start(bool describeIt, const SampleLayout& fileLayout);
    // Notes that samples firstNumber .. firstNumber + count - 1 went into the file.
    void NoteWritten(int64_t firstNumber, int64_t count);
};

// The metadata file's name for the output name: its extension replaced by ".sigmf-meta"
// ("run/audio.dat" -> "run/audio.sigmf-meta"; a name that ends in ".sigmf-meta" gets it added,
// so that the two never meet).
inline constexpr const char* kHandOffMetaExtension = ".sigmf-meta";
inline constexpr int kMetaNameSize = kFileNameLimit + sizeof ".sigmf-meta";
void HandOffMetaName(const char* outputName, char (&metaName)[kMetaNameSize]);

// Writes the metadata of `file`, handed over as `outputName`, to `metaName` (whole, or not at
// all); false with the system's reason. Set by the program (the description lives a floor above
// this one); null: no metadata is written.
extern bool (*writeHandOffMetadata)(const char* metaName, const char* outputName, const TransferredFile& file,
                                    int32_t& systemError);
