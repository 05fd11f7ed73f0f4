#pragma once

#include <cstdint>

#include "archive/archive_retention.h"
#include "base/settings.h"
#include "base/sink_ledger.h"
#include "health/sample_clock.h"
#include "output/output_transfer.h"
#include "output/temporary_file_record.h"
#include "sigmf/sigmf_metadata.h"

// What the cycle hands the archive's writer thread: decimated samples already in the
// recording's file format, where they stand among the samples since the launch, and where a
// new capture segment begins among them (a loss, a break of the stream). A block never spans
// two recordings. Fixed size: the queue holds its entries, nothing is allocated on the way.

inline constexpr int32_t kArchiveBlockSamples = kTransferReadSamples;
inline constexpr int kArchiveBlockSegments = 8;
inline constexpr int32_t kArchiveBlockBytes = kArchiveBlockSamples * kMaxComponentsPerSample * 8;

// A capture segment that begins at the block's sample `offset`, after a loss of `lostBefore`
// samples that never reached the archive (0 when a break's count is not known).
struct ArchiveSegmentStart {
    int32_t offset = 0;
    int64_t number = 0;
    SampleTime time;
    int64_t lostBefore = 0;
    SigmfLossCause cause = SigmfLossCause::RingOverwritten;
};

enum class ArchiveBlockKind : uint8_t {
    Samples,     // samples (or none: a heartbeat, so that the writer syncs on time)
    EndArchive,  // the last samples, if any, then the open recording closes
};

struct ArchiveBlock {
    ArchiveBlockKind kind = ArchiveBlockKind::Samples;
    // The recording's settings, as they stood when it began (forwarded options apply at the next).
    char folder[kFileNameLimit + 1] = "";
    RetentionLimits retention;
    SampleLayout layout{0, 0, false};
    int32_t decimation = 1;
    double centerFrequency = 0.0;
    double measuredSampleRate = 0.0;  // 0: not measured yet
    // The first sample begins a new recording (a rotation boundary): the open one closes first.
    bool startsRecording = false;
    int64_t firstNumber = 0;
    SampleTime firstTime;
    int32_t samples = 0;
    int segmentCount = 0;
    // The cycle fills at most kArchiveBlockSegments; the writer may put one for each cause of
    // its own losses before the first sample.
    ArchiveSegmentStart segments[kArchiveBlockSegments + kSinkLossCauses];
    int32_t byteCount = 0;
    uint8_t bytes[kArchiveBlockBytes];
};
