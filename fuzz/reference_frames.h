#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An independent decode of the serial format over the bytes seen so far: the frames the
// stream holds, in order. In step, every fourth byte is a sync; out of step (at the start, and
// where a sync was due and something else came) a 0xFF begins a frame only when the byte four
// places on is 0xFF as well. A frame is scaled in the mode that stood when its last byte came.
//
// One instance serves every input, so that its storage is reused. Its file is built without
// tracing of comparisons: the fuzzer takes no guidance from the check's own branches, and
// tracing them cost more than the decode under test.
class ReferenceFrames {
public:
    // Starts an input's stream. The components are kept only where they are compared.
    void Restart(bool keepComponents);
    void Feed(const uint8_t* bytes, size_t count, bool signedMode);

    int64_t FrameCount() const { return frameCount; }
    // Only where the components are kept.
    double Component(int64_t frameNumber, int channel) const;

private:
    void Decode();
    void Emit(size_t at);

    bool inStep = false;
    bool keep = false;
    int64_t frameCount = 0;
    // The bytes not yet decoded, and the mode that stood when each came.
    std::vector<uint8_t> pending;
    std::vector<uint8_t> pendingSigned;
    std::vector<double> components;
};
