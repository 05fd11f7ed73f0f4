/*
 * Creates and replaces files through POSIX calls, with the sync steps that the requested
 * durability needs. ReplaceFileWhole goes through create, write, sync, close, rename and folder
 * sync in that order, so that the name never points at content that is not yet complete. Failures
 * travel in errno, which is therefore saved before any cleanup call that could change it.
 */
#include "platform/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "platform/velmar_lock_posix.h"

namespace {

// O_EXCL makes an existing name fail with EEXIST, the one error after which ReplaceFileWhole
// clears the name and tries again.
int OpenNew(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Repeats a call that a signal interrupted; any other failure is returned with its errno.
template <typename Call>
int Retrying(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// A new name, or a name that changed, is on the disk once its folder is: fsync of the folder.
bool SyncFolderOf(const char* path) {
    // The folder of "a/b" is "a", of "/b" it is "/", and of a bare "b" the current one.
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = Retrying([fd] { return fsync(fd); }) == 0;
    const int syncError = errno;
    close(fd);
    errno = syncError;
    return synced;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, at, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing without saying why: the disk is full.
            if (written == 0) errno = ENOSPC;
            return false;
        }
        // A write may take only part: if 4 of 10 bytes went, the next round offers the remaining
        // 6.
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

FileHandle CreateFileExclusively(const char* path, Durability durability) {
    const FileHandle file = LockedOrClosed(OpenNew(path));
    if (file != kInvalidFileHandle && durability == Durability::SurvivesPowerCut && !SyncFolderOf(path)) {
        // A name that could not be synced is taken back, so that a failed call leaves no new file
        // behind.
        const int syncError = errno;
        close(static_cast<int>(file));
        unlink(path);
        errno = syncError;
        return kInvalidFileHandle;
    }
    return file;
}

ReplaceOutcome ReplaceFileWhole(const char* path, const void* bytes, size_t size, Durability durability,
                                Readers readers) {
    const std::string fresh = std::string(path) + kReplacementSuffix;
    int fd = OpenNew(fresh.c_str());
    // What stands there is a crash's leftover or was planted: unlink takes the name itself
    // (a link's target is untouched) and refuses a folder.
    if (fd < 0 && errno == EEXIST && unlink(fresh.c_str()) == 0) {
        fd = OpenNew(fresh.c_str());
    }
    if (fd < 0) {
        return {ReplaceOutcome::CreateNew, errno};
    }
    // The mode given to open is cut by the umask; fchmod is not, so 0644 holds exactly.
    bool written = readers == Readers::AsUmaskAllows || fchmod(fd, 0644) == 0;
    written = written && WriteAll(fd, bytes, size);
    if (written && durability == Durability::SurvivesPowerCut) {
        written = Retrying([fd] { return fdatasync(fd); }) == 0;
    }
    int error = written ? 0 : errno;
    // close can report a late write error. It counts only if nothing failed earlier, so that the
    // first reason is kept.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(fresh.c_str());
        return {ReplaceOutcome::WriteNew, error};
    }
    if (std::rename(fresh.c_str(), path) != 0) {
        const int error = errno;
        unlink(fresh.c_str());
        return {ReplaceOutcome::Rename, error};
    }
    // The new content already stands under path here; a folder sync that fails is reported as
    // Rename, and the replacement is not undone.
    if (durability == Durability::SurvivesPowerCut && !SyncFolderOf(path)) {
        return {ReplaceOutcome::Rename, errno};
    }
    return {};
}

bool SyncFileData(FileHandle file) {
    return Retrying([file] { return fdatasync(static_cast<int>(file)); }) == 0;
}
