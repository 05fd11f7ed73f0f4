#include "serial/ring_room.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "dsp/sound_decimating_buffer.h"
#include "serial/acquisition_setup.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

namespace {

constexpr int32_t kRoomPollMs = 10;

// Until a cycle has said where its sinks are, the reader has nobody to wait for.
std::atomic<int64_t> sinksReached{INT64_MAX};

bool StepFits() {
    const int64_t unread = decimatingBuffer.GetTotalSampleCount() - sinksReached.load(std::memory_order_acquire);
    return unread + RingStepSamples() <= kRingSamples;
}

}  // namespace

// A step enters the frames of its bytes and, at worst, the decoder's whole staging with them.
int64_t RingStepSamples() {
    const int32_t decimation = std::max(1, static_cast<int32_t>(decimatingBuffer.GetOutputInstant().decimation));
    const int64_t stepFrames = kRingStepBytes / 4 + acquisitionState.chunkSize.load() / kInputChannels;
    return stepFrames / decimation + 2;
}

void NoteSinksReached(int64_t sampleNumber) {
    sinksReached.store(sampleNumber, std::memory_order_release);
}

void WaitForRingRoom() {
    for (int32_t waited = 0; waited < kRingRoomPatienceMs && !exitRequested.load(); waited += kRoomPollMs) {
        if (StepFits()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRoomPollMs));
    }
}
