/*
 * Builds the record names, words and byte counts of a sample layout, and parses the text record
 * back into a layout. ReadTextRecord looks at the directory entry before it opens anything, then
 * accepts the text only if the heading and all three fields match, and assigns the caller's layout
 * only on success. CurrentSampleLayout reads the global settings and decimating buffer at the
 * moment of the call.
 */
#include "output/temporary_file_record.h"

#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "platform/file_io.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFirstLine = "velmar temporary file";
// The text record of earlier versions: a few short lines; anything longer is not one.
constexpr int64_t kLongestRecord = 160;

const char* LayoutWord(bool complex) {
    return complex ? "iq" : "real";
}

}  // namespace

bool operator==(const SampleLayout& a, const SampleLayout& b) {
    return a.format == b.format && a.components == b.components && a.complex == b.complex;
}

// Widened before the multiplication, so that the product is formed in 64 bits.
int64_t BytesPerSample(const SampleLayout& layout) {
    return int64_t{layout.components} * BytesPerValue(layout.format);
}

SampleLayout CurrentSampleLayout() {
    return {settings.outputFormat, decimatingBuffer.GetComponentsPerSample(), decimatingBuffer.IsComplex()};
}

void RecordFileName(const char* temporaryName, char (&recordName)[kRecordNameSize]) {
    std::snprintf(recordName, sizeof recordName, "%s%s", temporaryName, kRecordExtension);
}

void TextRecordFileName(const char* temporaryName, char (&recordName)[kRecordNameSize]) {
    std::snprintf(recordName, sizeof recordName, "%s%s", temporaryName, kTextRecordExtension);
}

RecordState ReadTextRecord(const char* recordName, SampleLayout& layout) {
    const DirectoryEntry entry = LookAtEntry(recordName);
    if (entry.kind == EntryKind::Missing) {
        return RecordState::Missing;
    }
    // A size of 160 is already refused: the read below takes at most 159 bytes, which leaves room
    // for the terminator.
    if (entry.kind != EntryKind::RegularFile || entry.size >= kLongestRecord) {
        return RecordState::Unreadable;
    }
    std::FILE* in = std::fopen(recordName, "rb");
    if (in == nullptr) {
        return RecordState::Unreadable;
    }
    char text[kLongestRecord] = "";
    const size_t length = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    text[length] = '\0';

    const size_t firstLineLength = std::strlen(kFirstLine);
    int format = 0;
    int components = 0;
    char layoutWord[8] = "";
    // The newline check refuses a longer first line that merely begins the same. After the
    // heading, "format 2 components 2 layout iq" gives {2, 2, true}; %7s keeps the word and its
    // terminator within 8 bytes.
    if (std::strncmp(text, kFirstLine, firstLineLength) != 0 || text[firstLineLength] != '\n' ||
        std::sscanf(text + firstLineLength, " format %d components %d layout %7s", &format, &components,
                    layoutWord) != 3) {
        return RecordState::Unreadable;
    }
    const bool complex = std::strcmp(layoutWord, LayoutWord(true)) == 0;
    // A word that is neither "iq" nor "real" is refused, rather than taken for real.
    if (!complex && std::strcmp(layoutWord, LayoutWord(false)) != 0) {
        return RecordState::Unreadable;
    }
    layout = {format, components, complex};
    return RecordState::Read;
}

void DescribeSampleLayout(const SampleLayout& layout, char* text, size_t size) {
    std::snprintf(text, size, "format %d, %d components, %s", static_cast<int>(layout.format),
                  static_cast<int>(layout.components), layout.complex ? "I/Q" : "real");
}
