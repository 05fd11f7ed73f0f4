#include "tools/same_file.h"

#include <filesystem>
#include <system_error>

// Only the C++ library: the example consumer, which refuses a capture file that is its watched
// file, builds for Windows too.
namespace fs = std::filesystem;

namespace {

// Where a path leads: an existing file, or, for a file not there yet, the directory it would be
// created in and the name it would get there.
struct FileIdentity {
    fs::path existing;
    fs::path directory;
    fs::path newName;
};

// The kernel's own bound on symlinks followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

fs::path DirectoryOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

bool Identify(const fs::path& path, int linksLeft, FileIdentity& identity) {
    std::error_code error;
    if (fs::exists(fs::status(path, error))) {
        identity = {path, {}, {}};
        return true;
    }
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        // A dangling link: writing through it creates its target.
        if (linksLeft == 0) return false;
        const fs::path target = fs::read_symlink(path, error);
        if (error || target.empty()) return false;
        return Identify(target.is_absolute() ? target : DirectoryOf(path) / target, linksLeft - 1, identity);
    }
    const fs::path name = path.filename();
    const fs::path directory = DirectoryOf(path);
    if (name.empty() || !fs::is_directory(fs::status(directory, error))) return false;
    identity = {{}, directory, name};
    return true;
}

bool SameExisting(const fs::path& first, const fs::path& second) {
    std::error_code error;
    return fs::equivalent(first, second, error) && !error;
}

}  // namespace

bool NameTheSameFile(const std::string& first, const std::string& second) {
    FileIdentity a;
    FileIdentity b;
    if (!Identify(first, kMaxLinksFollowed, a) || !Identify(second, kMaxLinksFollowed, b)) return false;
    if (!a.existing.empty() || !b.existing.empty()) {
        return !a.existing.empty() && !b.existing.empty() && SameExisting(a.existing, b.existing);
    }
    return a.newName == b.newName && SameExisting(a.directory, b.directory);
}
