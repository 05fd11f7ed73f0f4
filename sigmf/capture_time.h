#pragma once

#include <cstdint>

#include "base/sample_time.h"
#include "base/sink_ledger.h"
#include "sigmf/sigmf_metadata.h"

// A capture segment that begins at sample `datasetSample` of a dataset, numbered `number` among
// the samples since the launch, taken at `time` (left out while not known).
SigmfCapture CaptureOfSample(int64_t datasetSample, int64_t number, const SampleTime& time);

// The loss cause a break of the stream stands for.
SigmfLossCause LossCauseOf(ClockBreakCause cause);

// The loss cause of a sink's loss (or of samples passed while it was switched off).
SigmfLossCause LossCauseOf(SinkLossCause cause, bool off = false);
