#pragma once

#include "base/settings.h"
#include "output/status_codes.h"
#include "platform/file_io.h"

#include <cstdint>

// Sample format codes of a raw sample file. Any other code names no format: a file opened
// with it is created but never written.
inline constexpr int32_t FORMAT_INT8 = 1;     // unsigned offset byte, 128 stands for 0
inline constexpr int32_t FORMAT_INT16 = 2;    // signed 16-bit
inline constexpr int32_t FORMAT_FLOAT32 = 5;  // IEEE single
inline constexpr int32_t FORMAT_FLOAT64 = 6;  // IEEE double

// Bytes one value takes in a file of `format`: 1, 2, 4 or 8, and 0 for a code that names
// no format.
int32_t BytesPerValue(int32_t format);

// The `count` values as a file of `format` stores them, into `out` (BytesPerValue(format) bytes
// each); returns the bytes stored.
int32_t StoreValues(int32_t format, const double* values, int32_t count, uint8_t* out);

// Writes component values into a headerless file of little-endian values of one sample
// format, counting the bytes that reach the file.
class CAudioFileWriter {
public:
    CAudioFileWriter() = default;
    virtual ~CAudioFileWriter();

    CAudioFileWriter(const CAudioFileWriter&) = delete;
    CAudioFileWriter& operator=(const CAudioFileWriter&) = delete;

    // Closes any open file, then creates (or truncates) `name` for `format`.
    bool OpenFile(const char* name, int32_t format);
    // The same, but `name` must not exist yet: a file there is left alone, and a link there
    // is not followed (the create fails on either).
    bool CreateNewFile(const char* name, int32_t format);
    // Converts `count` values to the file's format and appends them in one write; true when
    // every value reached the file.
    bool WriteSamples(const double* values, int32_t count) {
        int32_t ignored = 0;
        return WriteSamples(values, count, 1, ignored);
    }
    // The same for values that come `valuesPerSample` to a sample. A failed or short write
    // leaves no part of a sample in the file: it is cut back to the last whole sample, and
    // `valuesWritten` tells how many values (whole samples) did reach it.
    bool WriteSamples(const double* values, int32_t count, int32_t valuesPerSample, int32_t& valuesWritten);
    bool CloseFile();
    // Whether the open file is still under its name (another hand may remove or replace it).
    bool StillNamed() const { return !IsOpen() || PathNamesOpenFile(fileHandle, fileName); }
    // Puts what the open file holds under its name again, in a new file that the writes then go
    // to. On failure the file stays as it was and the error is stored (ERR_CREATE_FILE).
    bool WriteAgainUnderName();

    bool IsOpen() const { return fileHandle != kInvalidFileHandle; }
    // The code of the latest failure (ERR_CREATE_FILE, ERR_WRITE_FAILED, ERR_MEMORY), and
    // the system's own number for it (0 when the system gave none, as for a short write).
    StatusCode GetErrorCode() const { return errorCode; }
    int32_t GetSystemError() const { return systemError; }
    int32_t GetSampleFormat() const { return sampleFormat; }
    int64_t GetBytesWritten() const { return bytesWritten; }
    // The name given to the latest OpenFile; kept after the file is closed, so that the
    // closed file can still be found under it.
    const char* GetFileName() const { return fileName; }

private:
    bool Open(const char* name, int32_t format, bool exclusively);
    bool KeepWholeSamples(uint32_t reported, int64_t bytesPerSample, int32_t failure, int32_t& valuesWritten);

    FileHandle fileHandle = kInvalidFileHandle;
    int32_t sampleFormat = 0;
    StatusCode errorCode = 0;
    int32_t systemError = 0;
    // 64 bits: with no size cap a file may grow past 2 GiB.
    int64_t bytesWritten = 0;
    char fileName[kFileNameLimit + 1] = "";
};

extern CAudioFileWriter fileWriter;
