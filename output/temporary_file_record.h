#pragma once

#include <cstddef>
#include <cstdint>

#include "base/settings.h"

// A raw sample file says nothing about its own values, and its size cannot tell an 8-bit
// file of I/Q pairs from a 16-bit one of real values. So a small text file beside each
// temporary file, written before its first sample and gone with it at the hand-off, records
// what the samples are; after a crash the next start reads it to know whether the file it
// finds may go on to the consumer as one of its own.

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

// The record's name: the temporary file's name with ".format" added.
inline constexpr size_t kRecordNameSize = kFileNameLimit + sizeof ".format";
void RecordFileName(const char* temporaryName, char (&recordName)[kRecordNameSize]);

// Writes the record of `layout` under `recordName`. Whatever stands there (the record of a file
// that has gone, a planted link) is removed first, and the record is created anew, never
// through a link. False with the system's reason in `systemError` when it cannot be written.
bool WriteTemporaryFileRecord(const char* recordName, const SampleLayout& layout, int32_t& systemError);

enum class RecordState {
    Missing,
    Unreadable,  // not a plain file, or not a record this program wrote
    Read,
};

RecordState ReadTemporaryFileRecord(const char* recordName, SampleLayout& layout);

// "format 2, 2 components, real" (or "I/Q"), for the log and the status.
void DescribeSampleLayout(const SampleLayout& layout, char* text, size_t size);
