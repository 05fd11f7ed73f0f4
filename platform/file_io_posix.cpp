/*
 * Carries out the file seam with direct POSIX calls, a descriptor being widened to a FileHandle
 * and narrowed again for each call. Failures are reported through errno, which LastFileError reads
 * back, so functions that must clean up after a failure save the number first and restore it
 * afterwards. POSIX has no share mode, so an exclusive open is an ordinary open followed by a lock
 * from LockedOrClosed.
 */
#include "platform/file_io.h"
#include "platform/durable_file.h"
#include "platform/velmar_lock_posix.h"

#include <algorithm>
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

// Owns `fd` from here on: it comes back locked or is closed. A negative `fd` passes through with
// the errno of the failed open intact. LOCK_NB makes a lock held elsewhere fail at once instead of
// waiting.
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
    // A write fails with EINTR only when nothing was transferred, so repeating it cannot put bytes
    // in twice.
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
    // ftruncate leaves the write position alone, so without this seek the next write would land at
    // the old position and leave a gap of zeros.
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
    // Only the last part of the path counts: "a/.b" gives ".b" and is hidden, ".a/b" gives "b" and
    // is not. Since stat follows links, a link to a regular file passes, judged by the link's own
    // name.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return name[0] != '.';
}

bool PathExists(const char* path) {
    struct stat status;
    // lstat, so that a link whose target is gone still counts as existing.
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
    // For a moment both names lead to the file. If the old one cannot be removed, the new one is
    // withdrawn, so a failed move leaves the file under `from`.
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
    // These three say that the flag or the call is not supported; any other error, such as EEXIST
    // for a taken name, is the final answer.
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

bool PathNamesOpenFile(FileHandle file, const char* path) {
    struct stat open{};
    if (fstat(static_cast<int>(file), &open) != 0) {
        return true;
    }
    struct stat named{};
    if (lstat(path, &named) != 0) {
        // A name that cannot be looked at for want of rights is not one found gone.
        return errno != ENOENT && errno != ENOTDIR;
    }
    // Inode numbers are unique only within one file system, so the device must match too.
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

FileHandle CopyOpenFileTo(FileHandle file, int64_t bytes, const char* path) {
    // The descriptor was opened for writing only: the file is read through the process's own
    // view of it, which holds it whether or not any name still does.
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(file));
    const int source = open(self, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return kInvalidFileHandle;
    }
    const FileHandle copy = CreateFileExclusively(path, Durability::Volatile);
    bool copied = copy != kInvalidFileHandle;
    char buffer[65536];
    for (int64_t at = 0; copied && at < bytes;) {
        // For 100000 bytes the rounds ask for 65536 and then 34464.
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(sizeof buffer, bytes - at));
        const ssize_t read = pread(source, buffer, wanted, at);
        uint32_t written = 0;
        // A read of 0 means the file ends before `bytes`; that and a short write both fail the
        // copy, so a returned handle holds the full count.
        copied = read > 0 && WriteToFile(copy, buffer, static_cast<uint32_t>(read), written) &&
                 written == static_cast<uint32_t>(read);
        at += read > 0 ? read : 0;
    }
    const int failure = errno;
    close(source);
    if (copied) {
        return copy;
    }
    // Only a file created here is removed; when the creation itself failed, whatever stands at
    // `path` stays.
    if (copy != kInvalidFileHandle) {
        close(static_cast<int>(copy));
        unlink(path);
    }
    errno = failure != 0 ? failure : EIO;
    return kInvalidFileHandle;
}
