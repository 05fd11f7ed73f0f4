#pragma once

#include <cstdint>

#include "dsp/sound_decimating_buffer.h"

// Resets `stageCount` stage records to silence and lays out the chain of /2 stages, then /3
// stages, whose product 2^i * 3^j (i + j <= stageCount) is closest to `requestedFactor`
// (ties keep fewer factors of 2, then fewer of 3). Unused records get ratio 1.
// Returns the achieved factor, the product of all ratios.
int32_t PlanDecimationStages(DecimatorStage* stages, int32_t stageCount, int32_t requestedFactor);
