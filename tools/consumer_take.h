#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Takes the handed-over files into the capture, each exactly once, also when a run was ended
// in the middle of taking one.
//
// A file is first renamed to a private name beside it (atomic: the producer sees its name free
// and may hand over the next one at once). Before its bytes are appended, a journal beside the
// capture records the file's size and the capture's size at that moment; the journal is written
// under a name of its own and renamed into place, so it is whole or absent. The private file is
// removed once its bytes are in the capture, then the journal. A run that finds a private file
// at its start thus knows how far the last one got:
//   - no journal: nothing of it was appended yet: it is appended now;
//   - a journal, and the capture holds at least its size plus the file's: it was appended:
//     the file is only removed;
//   - a journal, and the capture is shorter: the append was cut short: the capture is cut back
//     to the size recorded and the file appended again.
// A journal without a private file is the last step left undone: it is removed.
// (A process that ends is covered; the bytes are flushed, not forced to disk.)
// The watched name with this is the private name.
inline constexpr const char* kTakingSuffix = ".taking";

struct TakePaths {
    std::string watched;  // the name the producer hands files over under
    std::string pending;  // the private name a file is taken under
    std::string capture;
    std::string journal;
};

TakePaths TakePathsFor(const std::string& watchedFile, const std::string& captureFile);

enum class TakeResult {
    NoFile,        // nothing to take
    Busy,          // held by another program for now (Windows): try again
    Taken,         // appended to the capture and removed
    TakenAlready,  // left by an earlier run and found in the capture already: only removed
    Failed,        // see the problem text
};

// At the start: a journal left without its file is removed (the file was taken).
bool ClearStaleJournal(const TakePaths& paths, std::string& problem);

// Takes the next file: the one under the private name if there is one, else the watched one.
// `bytes`: the file's size. `stopRequested` cuts short the waits for a file Windows holds.
TakeResult TakeNext(const TakePaths& paths, std::FILE* capture, bool (*stopRequested)(), int64_t& bytes,
                    std::string& problem);
