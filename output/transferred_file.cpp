/*
 * Keeps the running account of one temporary file: Start clears it, then NoteWritten and NoteLost
 * advance it in the order the samples come, since a gap is placed by the count written so far.
 */
#include "output/transferred_file.h"

#include <cstdio>
#include <cstring>

#include "base/file_name_suffix.h"

void TransferredFile::Start(bool describeIt, const SampleLayout& fileLayout) {
    describe = describeIt;
    recovered = false;
    layout = fileLayout;
    firstSample = 0;
    samples = 0;
    nextNumber = 0;
    gaps.clear();
    decimation = 0;
    centerFrequency = 0.0;
    measuredInputRate = 0.0;
    times.clear();
    breaks.clear();
}

void TransferredFile::NoteWritten(int64_t firstNumber, int64_t count) {
    if (count <= 0) {
        return;
    }
    // Only the first write sets firstSample: after 100 samples from number 500, it is 500 and
    // nextNumber is 600.
    if (samples == 0) {
        firstSample = firstNumber;
    }
    samples += count;
    nextNumber = firstNumber + count;
}

void TransferredFile::NoteLost(int64_t count, SinkLossCause cause, bool off) {
    if (count <= 0) {
        return;
    }
    // Losses at the same place with the same cause and switch state grow one gap: 10 then 5 make
    // one of 15.
    if (!gaps.empty() && gaps.back().fileSample == samples && gaps.back().cause == cause && gaps.back().off == off) {
        gaps.back().lostSamples += count;
        return;
    }
    gaps.push_back(TransferGap{samples, count, cause, off});
}

void HandOffMetaName(const char* outputName, char (&metaName)[kMetaNameSize]) {
    const char* suffix = FileNameSuffix(outputName);
    const bool keepSuffix = suffix == nullptr || std::strcmp(suffix, kHandOffMetaExtension) == 0;
    const int stemLength = keepSuffix ? static_cast<int>(std::strlen(outputName)) : static_cast<int>(suffix - outputName);
    std::snprintf(metaName, sizeof metaName, "%.*s%s", stemLength, outputName, kHandOffMetaExtension);
}
