/*
 * Holds the one settings record and the atomic access to signedSamples.
 */
#include "base/settings.h"

#include <atomic>

CaptureSettings settings;

int32_t LoadSignedSamples() {
    // Relaxed order makes this value whole but orders no other setting with it.
    return std::atomic_ref<int32_t>(settings.signedSamples).load(std::memory_order_relaxed);
}

void StoreSignedSamples(int32_t value) {
    std::atomic_ref<int32_t>(settings.signedSamples).store(value, std::memory_order_relaxed);
}
