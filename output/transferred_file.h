#pragma once

#include <cstdint>
#include <vector>

#include "base/sink_ledger.h"
#include "output/temporary_file_record.h"

// What the transfer knows of the samples it put into one temporary file: where they stand among
// the decimated samples since the launch, and the places where it had to skip some. The
// description handed over with the file (/meta=1), and the record kept beside it while it is
// open, are made from this.

// Samples missing just before a sample of the file: lost (the ring overwrote them before the
// transfer took them, for `cause`), or passed while the hand-off was switched off. A gap before
// the file's first sample is what went missing since the file before.
struct TransferGap {
    int64_t fileSample = 0;   // the file's first sample after the gap
    int64_t lostSamples = 0;
    SinkLossCause cause = SinkLossCause::RingOverwritten;
    bool off = false;
};

// What the sample clock said of the file while it could. The clock keeps only its latest
// segments, and a file may wait long for its consumer: its times and the stream's breaks inside
// it are remembered as they come (handoff_description.h fills these from what the clock says).
struct RememberedTime {
    int64_t number = 0;  // a sample, as the ring counts them
    int64_t utcNs = 0;
    int64_t uncertaintyNs = 0;
};
struct RememberedBreak {
    int64_t number = 0;       // the first sample after the break
    int32_t cause = 0;        // the clock's cause of the break
    int64_t lostSamples = -1; // -1: not known
};

struct TransferredFile {
    bool describe = false;    // /meta was 1 when the file was opened
    // Left by an earlier run, and described by its record: the running clock knows nothing of it.
    bool recovered = false;
    SampleLayout layout{0, 0, false};
    int64_t firstSample = 0;  // the number of its first sample, as the ring counts them
    int64_t samples = 0;      // samples in the file
    std::vector<TransferGap> gaps;
    int64_t nextNumber = 0;   // the number the next sample has when nothing is skipped

    // The rates and the tuning the file's samples were made with (0: not known yet).
    int32_t decimation = 0;
    double centerFrequency = 0.0;
    double measuredInputRate = 0.0;
    std::vector<RememberedTime> times;
    std::vector<RememberedBreak> breaks;

    // Forgets what the file held, for a new one (keeps the room of the lists).
    void Start(bool describeIt, const SampleLayout& fileLayout);
    // Notes that samples firstNumber .. firstNumber + count - 1 went into the file.
    void NoteWritten(int64_t firstNumber, int64_t count);
    // Notes that `count` samples are missing before the next sample the file takes.
    void NoteLost(int64_t count, SinkLossCause cause, bool off);
};

// The metadata file's name for the output name: its extension replaced by ".sigmf-meta"
// ("run/audio.dat" -> "run/audio.sigmf-meta"; a name that ends in ".sigmf-meta" gets it added,
// so that the two never meet).
inline constexpr const char* kHandOffMetaExtension = ".sigmf-meta";
inline constexpr int kMetaNameSize = kFileNameLimit + sizeof ".sigmf-meta";
void HandOffMetaName(const char* outputName, char (&metaName)[kMetaNameSize]);
