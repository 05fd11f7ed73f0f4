#include "platform/file_io.h"
#include "platform/velmar_lock_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileHandle CreateFileForWriting(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kInvalidFileHandle : static_cast<FileHandle>(fd);
}

FileHandle LockedOrClosed(int fd) {
    if (fd < 0) {
        return kInvalidFileHandle;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        close(fd);
        errno = lockError;
        return kInvalidFileHandle;
    }
    return static_cast<FileHandle>(fd);
}

FileHandle OpenExistingForWriting(const char* path) {
    return LockedOrClosed(open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
}

bool WriteToFile(FileHandle file, const void* data, uint32_t byteCount, uint32_t& bytesWritten) {
    ssize_t written;
    do {
        written = write(static_cast<int>(file), data, byteCount);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        bytesWritten = 0;
        return false;
    }
    bytesWritten = static_cast<uint32_t>(written);
    return true;
}

bool CutFileTo(FileHandle file, int64_t size) {
    const int fd = static_cast<int>(file);
    if (lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        return false;
    }
    int result;
    do {
        result = ftruncate(fd, static_cast<off_t>(size));
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool CloseFileHandle(FileHandle file) {
    return close(static_cast<int>(file)) == 0;
}

bool IsPlainVisibleFile(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return name[0] != '.';
}

bool PathExists(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0;
}

DirectoryEntry LookAtEntry(const char* path) {
    struct stat status;
    if (lstat(path, &status) != 0) {
        return {EntryKind::Missing, 0};
    }
    if (S_ISREG(status.st_mode)) {
        return {EntryKind::RegularFile, static_cast<int64_t>(status.st_size)};
    }
    return {S_ISDIR(status.st_mode) ? EntryKind::Directory : EntryKind::Other, 0};
}

namespace {

// For file systems that refuse RENAME_NOREPLACE: a hard link fails on an existing target,
// and dropping the old name completes the move.
bool RenameByLinkAndUnlink(const char* from, const char* to) {
    if (link(from, to) != 0) {
        return false;
    }
    if (unlink(from) != 0) {
        const int unlinkError = errno;
        unlink(to);
        errno = unlinkError;
        return false;
    }
    return true;
}

}  // namespace

bool RenameWithoutReplacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    return RenameByLinkAndUnlink(from, to);
}

bool RemoveFile(const char* path) {
    return unlink(path) == 0;
}

int32_t LastFileError() {
    return errno;
}
