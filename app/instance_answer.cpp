/*
 * Packs an InstanceAnswer into bytes and back. Writer and Reader each keep a position that their
 * calls move forward, so encoding and decoding must go through the same fields in the same order
 * and widths.
 */
#include "app/instance_answer.h"

#include <cstring>

namespace {

class Writer {
public:
    explicit Writer(char* bytes) : bytes(bytes) {}

    void Number(uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            // 0x1234 in width 2 becomes 0x34, 0x12, whatever the host's byte order.
            bytes[length++] = static_cast<char>(value >> (8 * i) & 0xFF);
        }
    }
    void Text(const char* text, size_t field) {
        // Leaves room for the reader's terminator: 300 characters for a 256-byte field go out as
        // 255.
        const size_t count = strnlen(text, field - 1);
        Number(static_cast<uint32_t>(count), 2);
        std::memcpy(bytes + length, text, count);
        length += count;
    }
    size_t Length() const { return length; }

private:
    char* bytes;
    size_t length = 0;
};

class Reader {
public:
    Reader(const char* bytes, size_t length) : bytes(bytes), left(length) {}

    bool Number(uint32_t& value, size_t width) {
        if (left < width) {
            return false;
        }
        value = 0;
        for (size_t i = width; i-- > 0;) {
            // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the higher
            // bits.
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        }
        bytes += width;
        left -= width;
        return true;
    }
    bool Text(char* text, size_t field) {
        uint32_t count = 0;
        // Number runs first: it sets count and moves past the length, so left then covers only
        // what follows.
        if (!Number(count, 2) || count >= field || count > left || std::memchr(bytes, 0, count) != nullptr) {
            return false;
        }
        std::memcpy(text, bytes, count);
        text[count] = '\0';
        bytes += count;
        left -= count;
        return true;
    }
    bool AtEnd() const { return left == 0; }

private:
    const char* bytes;
    size_t left;
};

}  // namespace

size_t EncodeInstanceAnswer(const InstanceAnswer& answer, char (&bytes)[kLargestAnswer]) {
    Writer writer(bytes);
    writer.Number(answer.parsed ? 1 : 0, 1);
    writer.Number(answer.processId, 4);
    writer.Text(answer.port, sizeof answer.port);
    writer.Text(answer.folder, sizeof answer.folder);
    return writer.Length();
}

bool DecodeInstanceAnswer(const char* bytes, size_t length, InstanceAnswer& answer) {
    // Filled aside, so that a failure halfway leaves answer untouched.
    InstanceAnswer decoded;
    Reader reader(bytes, length);
    uint32_t parsed = 0;
    if (!reader.Number(parsed, 1) || parsed > 1) {
        return false;
    }
    decoded.parsed = parsed == 1;
    // A lone first byte skips these reads and keeps the defaults: process id 0, empty texts.
    if (!reader.AtEnd() &&
        !(reader.Number(decoded.processId, 4) && reader.Text(decoded.port, sizeof decoded.port) &&
          reader.Text(decoded.folder, sizeof decoded.folder) && reader.AtEnd())) {
        return false;
    }
    answer = decoded;
    return true;
}
