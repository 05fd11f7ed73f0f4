#include "output/audio_file_writer.h"

#include "output/sample_conversion.h"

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

CAudioFileWriter::~CAudioFileWriter() {
    CloseFile();
}

bool CAudioFileWriter::OpenFile(const char* name, int32_t format) {
    CloseFile();
    sampleFormat = format;
    bytesWritten = 0;
    try {
        // A name that does not fit could not be found again for the hand-off.
        if (std::strlen(name) <= kFileNameLimit) {
            std::strcpy(fileName, name);
            fileHandle = CreateFileForWriting(name);
        } else {
            fileName[0] = '\0';
        }
        if (fileHandle == kInvalidFileHandle && errorCode == 0) {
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

WriteOutcome WriteRaw(FileHandle file, const void* data, uint32_t byteCount, uint32_t& reported) {
    return WriteToFile(file, data, byteCount, reported) ? WriteOutcome::Written : WriteOutcome::Failed;
}

// Converts `count` values into a scratch array of the format's type, which lives only for
// this call, and writes the array in one call.
template <typename Stored, Stored (*Convert)(double)>
WriteOutcome WriteConverted(FileHandle file, const double* values, int32_t count, uint32_t byteCount,
                            uint32_t& reported) {
    std::unique_ptr<Stored[]> scratch(new (std::nothrow) Stored[static_cast<size_t>(count)]);
    if (!scratch) {
        return WriteOutcome::NoMemory;
    }
    for (int32_t i = 0; i < count; ++i) {
        scratch[i] = Convert(values[i]);
    }
    return WriteRaw(file, scratch.get(), byteCount, reported);
}

}  // namespace

bool CAudioFileWriter::WriteSamples(const double* values, int32_t count) {
    if (!IsOpen() || count <= 0) {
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
        uint32_t reported = 0;
        WriteOutcome outcome;
        switch (sampleFormat) {
            case FORMAT_INT8:
                outcome =
                    WriteConverted<uint8_t, ToOffsetByte>(fileHandle, values, count, requested, reported);
                break;
            case FORMAT_INT16:
                outcome = WriteConverted<int16_t, ToInt16>(fileHandle, values, count, requested, reported);
                break;
            case FORMAT_FLOAT32:
                outcome = WriteConverted<float, ToFloat32>(fileHandle, values, count, requested, reported);
                break;
            default:  // FORMAT_FLOAT64: the caller's doubles are the file's values
                outcome = WriteRaw(fileHandle, values, requested, reported);
                break;
        }
        if (outcome == WriteOutcome::NoMemory) {
            errorCode = ERR_MEMORY;
        }
        if (outcome != WriteOutcome::Written) {
            return false;
        }
        bytesWritten += reported;
        return true;
    } catch (...) {
        return false;
    }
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
