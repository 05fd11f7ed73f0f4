#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"

// A claim on a file name among velmars: a hidden file beside the name, ".NAME.velmar-claim" in
// the same folder, held locked while the claim stands (POSIX: flock on it; Win32: opened with no
// sharing, deleted as it closes). A velmar that dies lets go with its last handle; one that ends
// releases it and removes the file. Other programs are not held back.

enum class ClaimResult {
    Claimed,
    InUse,   // another velmar holds it
    Failed,  // the claim's file could not be made or locked (SystemError says why)
};

class NameClaim {
public:
    NameClaim() = default;
    ~NameClaim() { Release(); }
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;

    // Claims `name`, letting go of any name claimed before.
    ClaimResult Claim(const char* name);
    void Release();
    bool Holds() const { return handle != kInvalidFileHandle; }
    int32_t SystemError() const { return systemError; }

    // ".NAME.velmar-claim" in the folder of `name`: either slash ends a folder, and on Windows a
    // drive's colon too ("C:x.dat").
    static std::string ClaimFileName(const char* name) {
        size_t folderLength = 0;
        for (size_t at = 0; name[at] != '\0'; ++at) {
#ifdef _WIN32
            const bool ends = name[at] == '/' || name[at] == '\\' || (at == 1 && name[at] == ':');
#else
            const bool ends = name[at] == '/';
#endif
            if (ends) folderLength = at + 1;
        }
        return std::string(name, folderLength) + "." + (name + folderLength) + ".velmar-claim";
    }

private:
    FileHandle handle = kInvalidFileHandle;
    std::string claimFile;
    int32_t systemError = 0;
};
