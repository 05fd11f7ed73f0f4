/*
 * Decodes the stream by scanning a queue of bytes. Feed appends the new bytes with one mode flag
 * for each and decodes at once; what cannot be decided yet stays queued for the next call, so the
 * slicing of the stream does not change its frames.
 */
#include "fuzz/reference_frames.h"

#include "fuzz/fuzz_check.h"

namespace {

// The 12-bit range 0 to 4095 becomes -32768 to 32752 in signed mode and 0 to 32760 otherwise.
double Scale(int32_t value, bool signedMode) {
    return signedMode ? value * 16.0 - 32768.0 : value * 8.0;
}

}  // namespace

void ReferenceFrames::Restart(bool keepComponents) {
    inStep = false;
    keep = keepComponents;
    frameCount = 0;
    pending.clear();
    pendingSigned.clear();
    components.clear();
}

void ReferenceFrames::Feed(const uint8_t* bytes, size_t count, bool signedMode) {
    pending.insert(pending.end(), bytes, bytes + count);
    pendingSigned.insert(pendingSigned.end(), count, signedMode ? 1 : 0);
    Decode();
}

double ReferenceFrames::Component(int64_t frameNumber, int channel) const {
    FUZZ_CHECK(keep);
    return components[static_cast<size_t>(frameNumber * 2 + channel)];
}

void ReferenceFrames::Decode() {
    size_t next = 0;
    for (;;) {
        if (inStep) {
            if (next + 4 > pending.size()) break;
            if (pending[next] != 0xFF) {
                inStep = false;
                ++next;
                continue;
            }
        } else {
            if (next + 5 > pending.size()) break;
            if (pending[next] != 0xFF || pending[next + 4] != 0xFF) {
                ++next;
                continue;
            }
            inStep = true;
        }
        Emit(next);
        next += 4;
    }
    // Both queues lose the same number of entries, since Emit looks up a byte's mode by the byte's
    // index.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(next));
    pendingSigned.erase(pendingSigned.begin(), pendingSigned.begin() + static_cast<std::ptrdiff_t>(next));
}

void ReferenceFrames::Emit(size_t at) {
    ++frameCount;
    if (!keep) return;
    const uint8_t nibbles = pending[at + 3];
    const bool signedMode = pendingSigned[at + 3] != 0;
    // Bytes FF 34 56 21 give 0x134 and 0x256: the low nibble tops the first channel, the high
    // nibble the second.
    const int32_t first = pending[at + 1] | ((nibbles & 0x0F) << 8);
    const int32_t second = pending[at + 2] | ((nibbles >> 4) << 8);
    components.push_back(Scale(first, signedMode));
    components.push_back(Scale(second, signedMode));
}
