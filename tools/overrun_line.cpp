/*
 * Sends 4-byte frames to the pty without waiting and accounts for those that did not fit. Send
 * first completes a frame left half sent, then offers the new ones, and passes what remains to
 * Drop. Drop merges adjacent runs, and Finish writes the open run, so it must also be called after
 * the last Send.
 */
#include "tools/overrun_line.h"

#include <cinttypes>

namespace {

constexpr size_t kFrameBytes = 4;

}  // namespace

bool OverrunLine::Write(const uint8_t* bytes, size_t count, size_t& taken, int64_t& bytesSent) {
    const ssize_t written = pty.WriteWhatFits(bytes, count);
    if (written < 0) return false;
    taken = static_cast<size_t>(written);
    bytesSent += written;
    // Only the bytes taken are copied, so the copy matches the line.
    return copy == nullptr || std::fwrite(bytes, 1, taken, copy) == taken;
}

bool OverrunLine::Drop(int64_t first, int64_t count) {
    if (count == 0) return true;
    // Frames 10 to 12 followed by 13 to 14 become one run, "dropped 10 5".
    if (dropCount > 0 && dropFirst + dropCount == first) {
        dropCount += count;
        return true;
    }
    if (!Finish()) return false;
    dropFirst = first;
    dropCount = count;
    return true;
}

bool OverrunLine::Send(const std::vector<uint8_t>& frames, int64_t firstFrame, int64_t& bytesSent) {
    const int64_t frameCount = static_cast<int64_t>(frames.size() / kFrameBytes);
    if (!unfinished.empty()) {
        size_t taken = 0;
        if (!Write(unfinished.data(), unfinished.size(), taken, bytesSent)) return false;
        unfinished.erase(unfinished.begin(), unfinished.begin() + static_cast<std::ptrdiff_t>(taken));
        // While the old frame is still incomplete, nothing new may start, or its bytes would land
        // inside that frame.
        if (!unfinished.empty()) return Drop(firstFrame, frameCount);
    }
    size_t taken = 0;
    if (!Write(frames.data(), frames.size(), taken, bytesSent)) return false;
    // Rounds up to count a partly sent frame as begun: 10 bytes taken of 5 frames give 3, so 2
    // bytes stay in `unfinished` and the last 2 frames are dropped.
    const size_t begun = (taken + kFrameBytes - 1) / kFrameBytes;
    unfinished.assign(frames.begin() + static_cast<std::ptrdiff_t>(taken),
                      frames.begin() + static_cast<std::ptrdiff_t>(begun * kFrameBytes));
    return Drop(firstFrame + static_cast<int64_t>(begun), frameCount - static_cast<int64_t>(begun));
}

bool OverrunLine::Finish() {
    if (dropCount == 0 || drops == nullptr) return true;
    std::fprintf(drops, "dropped %" PRId64 " %" PRId64 "\n", dropFirst, dropCount);
    dropCount = 0;
    return std::fflush(drops) == 0;
}
