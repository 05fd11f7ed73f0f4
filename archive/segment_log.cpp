#include "archive/segment_log.h"

#include <algorithm>

namespace {

template <typename T>
bool Holds(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void AddLoggedSegments(const std::string& logText, SigmfRecording& recording) {
    size_t at = 0;
    for (size_t end; (end = logText.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::optional<SigmfSegment> segment = ReadSigmfSegmentLine(logText.substr(at, end - at));
        if (!segment) return;
        // A crash between the metadata's rewrite and the emptying of the log leaves lines the
        // metadata hold already.
        if (segment->capture && !Holds(recording.captures, *segment->capture)) {
            recording.captures.push_back(*segment->capture);
        }
        if (!Holds(recording.annotations, segment->loss)) recording.annotations.push_back(segment->loss);
    }
}
