#include "platform/start_folder_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

char startFolder[PATH_MAX] = "";

}  // namespace

bool RememberStartFolder() {
    if (getcwd(startFolder, sizeof startFolder) == nullptr) {
        startFolder[0] = '\0';
        return false;
    }
    return true;
}

void KeepStartFolder() {
    struct stat named{};
    if (startFolder[0] == '\0' || stat(startFolder, &named) != 0 || !S_ISDIR(named.st_mode)) {
        return;
    }
    struct stat working{};
    if (stat(".", &working) == 0 && working.st_dev == named.st_dev && working.st_ino == named.st_ino) {
        return;
    }
    // A folder that cannot be entered (its rights) is tried again at the next look.
    (void)chdir(startFolder);
}
