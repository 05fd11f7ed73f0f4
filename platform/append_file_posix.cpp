/*
 * Opens or creates the file with open and measures it through the descriptor, so that the length
 * belongs to the very file that was opened.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileHandle OpenFileForAppending(const char* path, int64_t& size) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return kInvalidFileHandle;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return kInvalidFileHandle;
    }
    size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0;
    return static_cast<FileHandle>(fd);
}
