#include "archive/segment_log.h"

void AddLoggedSegments(const std::string& logText, SigmfRecording& recording) {
    size_t at = 0;
    for (size_t end; (end = logText.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::optional<SigmfSegment> segment = ReadSigmfSegmentLine(logText.substr(at, end - at));
        if (!segment) return;
        // A crash between the metadata's rewrite and the emptying of the log leaves lines the
        // metadata hold already.
        if (segment->capture && (recording.captures.empty() ||
                                 segment->capture->sampleStart > recording.captures.back().sampleStart)) {
            recording.captures.push_back(*segment->capture);
        }
        if (recording.annotations.empty() ||
            segment->loss.sampleStart > recording.annotations.back().sampleStart) {
            recording.annotations.push_back(segment->loss);
        }
    }
}
