#include "output/audio_file_writer.h"

#include "output/sample_conversion.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

// The values go to the file as they lie in memory.
static_assert(std::endian::native == std::endian::little, "raw sample files are little-endian");

CAudioFileWriter fileWriter;

int32_t BytesPerValue(int32_t format) {
    switch (format) {
        case FORMAT_INT8:
            return 1;
        case FORMAT_INT16:
            return 2;
        case FORMAT_FLOAT32:
            return 4;
        case FORMAT_FLOAT64:
            return 8;
        default:
            return 0;
    }
}

namespace {

template <typename Stored, Stored (*Convert)(double)>
void StoreEach(const double* values, int32_t count, uint8_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        const Stored stored = Convert(values[i]);
        std::memcpy(out + static_cast<size_t>(i) * sizeof stored, &stored, sizeof stored);
    }
}

}  // namespace

int32_t StoreValues(int32_t format, const double* values, int32_t count, uint8_t* out) {
    switch (format) {
        case FORMAT_INT8:
            StoreEach<uint8_t, ToOffsetByte>(values, count, out);
            break;
        case FORMAT_INT16:
            StoreEach<int16_t, ToInt16>(values, count, out);
            break;
        case FORMAT_FLOAT32:
            StoreEach<float, ToFloat32>(values, count, out);
            break;
        case FORMAT_FLOAT64:
            std::memcpy(out, values, static_cast<size_t>(count) * sizeof(double));
            break;
        default:
            return 0;
    }
    return count * BytesPerValue(format);
}

CAudioFileWriter::~CAudioFileWriter() {
    CloseFile();
}

bool CAudioFileWriter::OpenFile(const char* name, int32_t format) {
    return Open(name, format, false);
}

bool CAudioFileWriter::CreateNewFile(const char* name, int32_t format) {
    return Open(name, format, true);
}

bool CAudioFileWriter::Open(const char* name, int32_t format, bool exclusively) {
    CloseFile();
    sampleFormat = format;
    bytesWritten = 0;
    try {
        // A name that does not fit could not be found again for the hand-off.
        if (std::strlen(name) > kFileNameLimit) {
            fileName[0] = '\0';
            errorCode = ERR_CREATE_FILE;
            systemError = 0;
            return false;
        }
        std::strcpy(fileName, name);
        // The hand-off's files are not synced: a live stream, taken within moments.
        fileHandle =
            exclusively ? CreateFileExclusively(name, Durability::Volatile) : CreateFileForWriting(name);
        if (fileHandle == kInvalidFileHandle) {
            // The latest failure is the one to report, with the system's reason for it.
            systemError = LastFileError();
            errorCode = ERR_CREATE_FILE;
        }
    } catch (...) {
        fileHandle = kInvalidFileHandle;
        return false;
    }
    return IsOpen();
}

namespace {

enum class WriteOutcome { Written, Failed, NoMemory };

struct WriteResult {
    WriteOutcome outcome;
    uint32_t reported;    // bytes the system reports written, also after a failure
    int32_t systemError;  // the system's number for a failure, read right after it
};

WriteResult WriteRaw(FileHandle file, const void* data, uint32_t byteCount) {
    WriteResult result{WriteOutcome::Written, 0, 0};
    if (!WriteToFile(file, data, byteCount, result.reported)) {
        result.outcome = WriteOutcome::Failed;
        result.systemError = LastFileError();
    }
    return result;
}

// Converts `count` values into a scratch array in the file's format, which lives only for this
// call, and writes the array in one call.
WriteResult WriteConverted(FileHandle file, int32_t format, const double* values, int32_t count,
                           uint32_t byteCount) {
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[byteCount]);
    if (!scratch) {
        return {WriteOutcome::NoMemory, 0, 0};
    }
    StoreValues(format, values, count, scratch.get());
    return WriteRaw(file, scratch.get(), byteCount);
}

}  // namespace

bool CAudioFileWriter::WriteSamples(const double* values, int32_t count, int32_t valuesPerSample,
                                    int32_t& valuesWritten) {
    valuesWritten = 0;
    if (!IsOpen() || count <= 0 || valuesPerSample <= 0) {
        return false;
    }
    const int32_t width = BytesPerValue(sampleFormat);
    if (width == 0) {
        return false;
    }
    // One platform write takes at most a 32-bit byte count; a larger request is refused
    // whole rather than cut at an arbitrary byte.
    const int64_t byteCount = static_cast<int64_t>(count) * width;
    if (byteCount > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    const uint32_t requested = static_cast<uint32_t>(byteCount);

    try {
        // FORMAT_FLOAT64: the caller's doubles are the file's values.
        const WriteResult result = sampleFormat == FORMAT_FLOAT64
                                       ? WriteRaw(fileHandle, values, requested)
                                       : WriteConverted(fileHandle, sampleFormat, values, count, requested);
        if (result.outcome == WriteOutcome::NoMemory) {
            errorCode = ERR_MEMORY;
            systemError = 0;
            return false;
        }
        if (result.outcome == WriteOutcome::Written && result.reported == requested) {
            bytesWritten += requested;
            valuesWritten = count;
            return true;
        }
        return KeepWholeSamples(std::min(result.reported, requested), int64_t{width} * valuesPerSample,
                                result.systemError, valuesWritten);
    } catch (...) {
        return false;
    }
}

// After a failed or short write: whatever part of a sample reached the file is cut off
// again, so that every later value keeps its place; only whole samples count as written.
bool CAudioFileWriter::KeepWholeSamples(uint32_t reported, int64_t bytesPerSample, int32_t failure,
                                        int32_t& valuesWritten) {
    const int64_t whole = reported / bytesPerSample * bytesPerSample;
    if (whole != reported && !CutFileTo(fileHandle, bytesWritten + whole) && failure == 0) {
        failure = LastFileError();
    }
    bytesWritten += whole;
    valuesWritten = static_cast<int32_t>(whole / BytesPerValue(sampleFormat));
    errorCode = ERR_WRITE_FAILED;
    systemError = failure;
    return false;
}

bool CAudioFileWriter::WriteAgainUnderName() {
    const FileHandle copy = CopyOpenFileTo(fileHandle, bytesWritten, fileName);
    if (copy == kInvalidFileHandle) {
        systemError = LastFileError();
        errorCode = ERR_CREATE_FILE;
        return false;
    }
    CloseFileHandle(fileHandle);
    fileHandle = copy;
    return true;
}

bool CAudioFileWriter::CloseFile() {
    if (!IsOpen()) {
        return false;
    }
    try {
        CloseFileHandle(fileHandle);
    } catch (...) {
        fileHandle = kInvalidFileHandle;
        return false;
    }
    fileHandle = kInvalidFileHandle;
    return true;
}
