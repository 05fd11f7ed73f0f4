#pragma once

#include <cstddef>
#include <cstdint>

// What the running instance answers a second start: whether it parsed the command line, and
// who it is, so that the second start can tell its user which capture it reached and in which
// folder the forwarded options take effect.
inline constexpr size_t kAnswerPortSize = 256;
inline constexpr size_t kAnswerFolderSize = 1024;

struct InstanceAnswer {
    bool parsed = false;
    uint32_t processId = 0;
    char port[kAnswerPortSize] = "";      // the device the instance captures from
    char folder[kAnswerFolderSize] = "";  // its working folder: where relative file names lead
};

// One byte parsed (0 or 1), the process id (4 bytes), then the port and the folder, each as a
// 2-byte length and that many bytes; numbers least significant byte first.
inline constexpr size_t kLargestAnswer = 1 + 4 + 2 + (kAnswerPortSize - 1) + 2 + (kAnswerFolderSize - 1);

// Texts longer than their field are cut. Returns the number of bytes written.
size_t EncodeInstanceAnswer(const InstanceAnswer& answer, char (&bytes)[kLargestAnswer]);

// False, with answer left as it was, for anything but one whole answer: a length beyond its
// field or beyond the bytes received, bytes left over, a zero byte inside a text. A single
// byte 0 or 1 is an answer that says nothing more (an instance of an earlier version).
bool DecodeInstanceAnswer(const char* bytes, size_t length, InstanceAnswer& answer);
