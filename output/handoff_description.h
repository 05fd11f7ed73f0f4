#pragma once

#include <cstdint>

#include "base/sample_time.h"
#include "output/transferred_file.h"
#include "sigmf/sigmf_metadata.h"

// The SigMF description of a handed-over file (/meta=1): its samples' format, the rates, when
// and where among the samples since the launch it begins, and the gaps inside it, each an
// annotation and the start of a new capture segment with its own time. A gap is either samples
// the ring overwrote (numbers skipped) or a break of the stream itself (the port away, bytes
// skipped, a silent line): there the numbers run on, but time jumped. For a port away or a
// silent line the lost samples are the best estimate the clock's lines give (0 while the new
// segment has no line yet).

// What the sample clock, a floor above, says of the decimated samples: the program hands its own
// to the hand-off at every tick. One that knows nothing (the default) dates no sample, and a
// file is then described without times.
struct SampleClockView {
    double measuredInputRate = 0.0;  // frames per second; 0 while not measured
    // The UTC time of a decimated sample, numbered as the ring numbers them; null: not known.
    SampleTime (*timeOf)(int64_t outputSampleNumber) = nullptr;
    // The stream's breaks among the ring's samples, oldest first; null: none known.
    int (*breaksAmong)(int64_t firstNumber, int64_t count, OutputBreak* out, int capacity) = nullptr;
};

// What the description takes from the running program besides the file.
struct HandOffContext {
    int32_t decimation = 1;
    double centerFrequency = 0.0;
    double measuredInputRate = 0.0;  // frames per second; 0 while not measured
    const char* recorderVersion = "";
    // The UTC time of a decimated sample, numbered as the ring numbers them.
    SampleTime (*timeOf)(int64_t outputSampleNumber) = nullptr;
    // The stream's breaks among the ring's samples (StreamBreaksAmong); null: none known.
    int (*breaksAmong)(int64_t firstNumber, int64_t count, OutputBreak* out, int capacity) = nullptr;
};

// Notes in `file` what `context` says now: the rates, the times of its first sample and of the
// first sample after each gap, and the stream's breaks among its samples. What the clock no
// longer knows stays as noted before.
void RememberClockOf(TransferredFile& file, const HandOffContext& context);

// The description of `file` from what it noted, handed over as `outputName` (its file-name
// part is the dataset).
SigmfRecording DescribeRememberedFile(const TransferredFile& file, const char* outputName,
                                      const char* recorderVersion);

// The description of a file of this run: what `context` says now is noted first.
SigmfRecording DescribeTransferredFile(const TransferredFile& file, const char* outputName,
                                       const HandOffContext& context);

// The running program's context: the ring's decimation, the settings' tuning, this version, and
// what `clock` says.
HandOffContext LiveHandOffContext(const SampleClockView& clock);

// Describes the file handed over as `outputName` (one of this run with what `context` says, a
// recovered one from its record) and writes it under `metaName` through a new file renamed into
// place, never through a link. Not synced: the hand-off is a live stream, taken within moments.
// False with the system's reason.
bool WriteHandOffMetadata(const char* metaName, const char* outputName, const TransferredFile& file,
                          const HandOffContext& context, int32_t& systemError);
