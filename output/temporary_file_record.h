#pragma once

#include <cstddef>
#include <cstdint>

#include "base/settings.h"

// A raw sample file says nothing about its own values, and its size cannot tell an 8-bit
// file of I/Q pairs from a 16-bit one of real values. So a record beside each temporary file,
// written before its first sample and gone with it at the hand-off, says what the samples are:
// its SigMF metadata "<temporary name>.sigmf-meta" (written and read a floor above, see
// transferred_file.h). After a crash the next start reads it to know whether the file it finds
// may go on to the consumer as one of its own, and with which description. Earlier versions
// wrote a short text record "<temporary name>.format" instead; files left with one are still
// recovered by it.

struct SampleLayout {
    int32_t format;      // sample format code
    int32_t components;  // values per sample
    bool complex;        // each channel an I and a Q value, rather than one real value
};

bool operator==(const SampleLayout& a, const SampleLayout& b);

// Bytes one sample takes (0 for a format code that names no format).
int64_t BytesPerSample(const SampleLayout& layout);

// The layout the next temporary file gets: the configured format, and the shape of the
// decimated samples.
SampleLayout CurrentSampleLayout();

// The record's name: the temporary file's name with ".sigmf-meta" added; and the text
// record's of earlier versions, with ".format" added.
inline constexpr const char* kRecordExtension = ".sigmf-meta";
inline constexpr const char* kTextRecordExtension = ".format";
inline constexpr size_t kRecordNameSize = kFileNameLimit + sizeof ".sigmf-meta";
void RecordFileName(const char* temporaryName, char (&recordName)[kRecordNameSize]);
void TextRecordFileName(const char* temporaryName, char (&recordName)[kRecordNameSize]);

enum class RecordState {
    Missing,
    Unreadable,  // not a plain file, or not a record this program wrote
    Read,
};

// Reads an earlier version's text record.
RecordState ReadTextRecord(const char* recordName, SampleLayout& layout);

// "format 2, 2 components, real" (or "I/Q"), for the log and the status.
void DescribeSampleLayout(const SampleLayout& layout, char* text, size_t size);
