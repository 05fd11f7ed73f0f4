#include "platform/name_claim.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A claim's file removed by the velmar that held it while another had opened it but not yet
// locked it: the lock then holds a file no name leads to, and the claim is made again.
constexpr int kClaimTries = 3;

bool NamesDescriptor(const std::string& path, int fd) {
    struct stat held{};
    struct stat named{};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

ClaimResult NameClaim::Claim(const char* name) {
    Release();
    const std::string path = ClaimFileName(name);
    for (int attempt = 0; attempt < kClaimTries; ++attempt) {
        // Read-only is enough for the lock, and opens a claim's file another user left.
        const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            systemError = errno;
            return ClaimResult::Failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            systemError = error;
            return error == EWOULDBLOCK ? ClaimResult::InUse : ClaimResult::Failed;
        }
        if (NamesDescriptor(path, fd)) {
            handle = fd;
            claimFile = path;
            systemError = 0;
            return ClaimResult::Claimed;
        }
        close(fd);
    }
    systemError = EAGAIN;
    return ClaimResult::Failed;
}

void NameClaim::Release() {
    if (handle == kInvalidFileHandle) {
        return;
    }
    // Removed while still locked: a velmar that opens it meanwhile finds its name gone.
    unlink(claimFile.c_str());
    close(static_cast<int>(handle));
    handle = kInvalidFileHandle;
}
