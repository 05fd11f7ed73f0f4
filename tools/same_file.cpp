#include "tools/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Where a path leads: an existing file's device and inode, or, for a file not there yet,
// its directory's device and inode and the name it would get in it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;

    bool operator==(const FileIdentity&) const = default;
};

// The kernel's own bound on symlinks followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Identify(const std::string& path, int linksLeft, FileIdentity& identity) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        identity = {status.st_dev, status.st_ino, ""};
        return true;
    }
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // A dangling link: writing through it creates its target.
        if (linksLeft == 0) return false;
        std::vector<char> target(static_cast<size_t>(status.st_size) + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
        const std::string text(target.data(), static_cast<size_t>(length));
        return Identify(text[0] == '/' ? text : DirectoryOf(path) + "/" + text, linksLeft - 1, identity);
    }
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || stat(DirectoryOf(path).c_str(), &status) != 0) return false;
    identity = {status.st_dev, status.st_ino, name};
    return true;
}

}  // namespace

bool NameTheSameFile(const std::string& first, const std::string& second) {
    FileIdentity a;
    FileIdentity b;
    return Identify(first, kMaxLinksFollowed, a) && Identify(second, kMaxLinksFollowed, b) && a == b;
}
