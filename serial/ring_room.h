#pragma once

#include <cstdint>

// The reader never puts more into the ring than it can hold ahead of the slowest sink: a backlog
// the line kept safely (after a stall of the machine, say) is decoded in steps, each waiting
// for room that the cycle's sinks make by taking samples. A sink that does not take any (a hung
// disk) holds the reader up only for kRingRoomPatienceMs per step: the ring then overwrites
// what that sink has not taken, and the sink counts the loss.

// A step decodes at most this many of the line's bytes.
inline constexpr uint32_t kRingStepBytes = 4096;
inline constexpr int32_t kRingRoomPatienceMs = 250;

// The most samples one step can put into the ring.
int64_t RingStepSamples();

// The cycle, after its sinks have taken their samples: the oldest sample number any sink that
// is on still has to take (the ring's total count when none is on). A launch forgets it
// (INT64_MAX: nobody to wait for) until the next cycle says it again.
void NoteSinksReached(int64_t sampleNumber);

// The reader, before a step: waits until a step fits ahead of the sinks, the patience runs out
// or a stop is requested.
void WaitForRingRoom();
