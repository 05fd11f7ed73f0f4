/*
 * Exercises exclusive creation, opening for writing and whole-file replacement against real files
 * in a scratch directory. A replacement goes through a second name, the path plus
 * kReplacementSuffix, so the tests put obstacles under that name or under the path itself. They
 * then read back the outcome's step and error, the content under the path, and what is left under
 * the second name. Links, pipes and file size limits need POSIX calls, so those cases are built
 * only outside Windows.
 */
#include "platform/durable_file.h"

#include "tests/unit/file_error_numbers.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

// Both levels are run through the same expectations, so durability may change how a file is
// written but not the result a caller sees.
constexpr Durability kDurabilities[] = {Durability::Volatile, Durability::SurvivesPowerCut};

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class DurableFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so names used in one test cannot
    // collide with those in another.
    ScratchDirectory dir;
};

TEST_F(DurableFileTest, CreateExclusivelyMakesAFileButNeverOpensAnExistingOne) {
    for (const Durability durability : kDurabilities) {
        SCOPED_TRACE(static_cast<int>(durability));
        // The durability is part of the name because the file from the first pass still stands;
        // with a shared name the second exclusive create would fail.
        const std::string path = dir.Path("audio-" + std::to_string(static_cast<int>(durability)) + ".tmp");
        const FileHandle file = CreateFileExclusively(path.c_str(), durability);
        ASSERT_NE(file, kInvalidFileHandle);
        uint32_t written = 0;
        EXPECT_TRUE(WriteToFile(file, "abc", 3, written));
        EXPECT_TRUE(SyncFileData(file));
        EXPECT_TRUE(CloseFileHandle(file));

        // The handle is already closed here, so the refusal comes from the name being taken, not
        // from a file still in use. LastFileError is read straight after the failed call, before
        // another file operation can replace it.
        EXPECT_EQ(CreateFileExclusively(path.c_str(), durability), kInvalidFileHandle);
        EXPECT_EQ(LastFileError(), kFileExistsError);
        EXPECT_EQ(Text(ReadWholeFile(path)), "abc") << "the existing file is left as it was";
    }
    // A missing parent folder is a failure too: the create does not make the folder, and it leaves
    // a nonzero error.
    EXPECT_EQ(CreateFileExclusively(dir.Path("missing/audio.tmp").c_str(), Durability::SurvivesPowerCut),
              kInvalidFileHandle);
    EXPECT_NE(LastFileError(), 0);
}

// What stands under the new file's name before a replacement: a file a crash left there, half
// written, or something planted. Whatever it is, the replacement lands whole in place of the
// old content, nothing stays under the new name, and nothing a link points at is touched.
enum class Standing { Nothing, StaleFile, LinkToVictim, DanglingLink, Pipe };

struct StandingCase {
    const char* name;
    Standing standing;
};

// The enum has all five values on each platform, but only the first two reach the loop on Windows.
// That is why the pipe case in the switch guards its mkfifo call and not its label.
const StandingCase kStandingCases[] = {
    {"Nothing", Standing::Nothing},
    {"AFileACrashLeft", Standing::StaleFile},
#ifndef _WIN32
    {"ALinkToAnotherFile", Standing::LinkToVictim},
    {"ADanglingLink", Standing::DanglingLink},
    {"APipe", Standing::Pipe},
#endif
};

TEST_F(DurableFileTest, AReplacementRemovesWhateverStandsUnderTheNewNameAndFollowsNothing) {
    for (const StandingCase& c : kStandingCases) {
        for (const Durability durability : kDurabilities) {
            SCOPED_TRACE(std::string(c.name) +
                         (durability == Durability::Volatile ? " volatile" : " durable"));
            // Each pairing of case and durability gets its own directory, since the names inside
            // are the same each time and the victim must start out intact.
            ScratchDirectory scratch;
            const std::string path = scratch.Path("velmar.prom");
            const std::string fresh = path + kReplacementSuffix;
            const std::string victim = scratch.Path("precious.txt");
            const std::string nowhere = scratch.Path("nowhere.txt");
            WriteWholeFile(path, {'o', 'l', 'd'});
            WriteWholeFile(victim, {'k', 'e', 'e', 'p'});
            switch (c.standing) {
                case Standing::Nothing:
                    break;
                case Standing::StaleFile:
                    WriteWholeFile(fresh, {'h', 'a', 'l'});
                    break;
                case Standing::LinkToVictim:
                    // The target comes first and the link second: a write through the new name
                    // would land in precious.txt and change "keep".
                    std::filesystem::create_symlink(victim, fresh);
                    break;
                case Standing::DanglingLink:
                    std::filesystem::create_symlink(nowhere, fresh);
                    break;
                case Standing::Pipe:
#ifndef _WIN32
                    // Opening a pipe for writing normally blocks until a reader comes, so a
                    // replacement that opened what it found here would hang the test.
                    ASSERT_EQ(mkfifo(fresh.c_str(), 0600), 0);
#endif
                    break;
            }
            const ReplaceOutcome outcome = ReplaceFileWhole(path.c_str(), "new text", 8, durability);
            EXPECT_TRUE(outcome) << outcome.step << " " << outcome.error;
            EXPECT_EQ(Text(ReadWholeFile(path)), "new text");
            // The kind is checked besides the content, because reading through a link at the path
            // would give the same text.
            EXPECT_EQ(LookAtEntry(path.c_str()).kind, EntryKind::RegularFile);
            EXPECT_EQ(LookAtEntry(fresh.c_str()).kind, EntryKind::Missing);
            EXPECT_EQ(Text(ReadWholeFile(victim)), "keep");
            EXPECT_FALSE(PathExists(nowhere.c_str())) << "a dangling link made a file at its target";
        }
    }
}

// Each step that can fail says so, leaves the old content and takes its new file away again.
TEST_F(DurableFileTest, AFailedReplacementNamesItsStepAndLeavesTheOldContent) {
    // A directory stands under the new name. Unlike the entries in the table above it is not
    // removed, so the step reported is CreateNew and the directory is still there afterwards.
    const std::string inFolder = dir.Path("folder-in-the-way.prom");
    std::filesystem::create_directory(inFolder + kReplacementSuffix);
    WriteWholeFile(inFolder, {'o', 'l', 'd'});
    ReplaceOutcome outcome = ReplaceFileWhole(inFolder.c_str(), "x", 1, Durability::Volatile);
    EXPECT_EQ(outcome.step, ReplaceOutcome::CreateNew);
    EXPECT_NE(outcome.error, 0);
    EXPECT_EQ(Text(ReadWholeFile(inFolder)), "old");
    EXPECT_EQ(LookAtEntry((inFolder + kReplacementSuffix).c_str()).kind, EntryKind::Directory);

    outcome = ReplaceFileWhole(dir.Path("missing/velmar.prom").c_str(), "x", 1, Durability::SurvivesPowerCut);
    EXPECT_EQ(outcome.step, ReplaceOutcome::CreateNew);
    EXPECT_NE(outcome.error, 0);

    // A folder in the file's own place: the rename fails.
    const std::string folder = dir.Path("a-folder.prom");
    std::filesystem::create_directory(folder);
    // The folder is given an entry, so it is not an empty one that could be swapped away without
    // loss.
    std::filesystem::create_directory(folder + "/inside");
    outcome = ReplaceFileWhole(folder.c_str(), "x", 1, Durability::SurvivesPowerCut);
    EXPECT_EQ(outcome.step, ReplaceOutcome::Rename);
    EXPECT_NE(outcome.error, 0);
    EXPECT_EQ(LookAtEntry((folder + kReplacementSuffix).c_str()).kind, EntryKind::Missing);
    EXPECT_EQ(LookAtEntry(folder.c_str()).kind, EntryKind::Directory);
}

#ifndef _WIN32
// A disk that fills while the new file is written: a file size limit makes the write stop
// short. The old content stays, and the part written goes.
TEST_F(DurableFileTest, AWriteThatStopsShortLeavesTheOldContent) {
    const std::string path = dir.Path("whole.log");
    WriteWholeFile(path, {'o', 'l', 'd'});
    // The text is twice the 4096-byte limit set below, so the first half can fit and the rest
    // cannot.
    const std::vector<char> text(8192, 'x');
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write past the
    // limit fails with EFBIG instead.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ReplaceOutcome outcome =
        ReplaceFileWhole(path.c_str(), text.data(), text.size(), Durability::Volatile);
    // The limit and the handler belong to the whole process, so both are put back before any
    // expectation runs or writes output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(outcome.step, ReplaceOutcome::WriteNew);
    EXPECT_EQ(outcome.error, EFBIG);
    EXPECT_EQ(Text(ReadWholeFile(path)), "old");
    EXPECT_EQ(LookAtEntry((path + kReplacementSuffix).c_str()).kind, EntryKind::Missing);
}

// A link planted under the name is never followed: neither a create nor an open writes
// through it, whether it points at a file or at nothing.
TEST_F(DurableFileTest, NeitherCreateNorOpenFollowsALink) {
    const std::string victim = dir.Path("victim.dat");
    WriteWholeFile(victim, {7, 7});
    const std::string toVictim = dir.Path("audio.tmp");
    const std::string dangling = dir.Path("other.tmp");
    std::filesystem::create_symlink(victim, toVictim);
    std::filesystem::create_symlink(dir.Path("nowhere.dat"), dangling);

    for (const Durability durability : kDurabilities) {
        EXPECT_EQ(CreateFileExclusively(toVictim.c_str(), durability), kInvalidFileHandle);
        EXPECT_EQ(CreateFileExclusively(dangling.c_str(), durability), kInvalidFileHandle);
    }
    EXPECT_FALSE(PathExists(dir.Path("nowhere.dat").c_str())) << "a dangling link made a file at its target";
    // Opening an existing file is refused as well, although the link's target exists and could be
    // written.
    EXPECT_EQ(OpenExistingForWriting(toVictim.c_str()), kInvalidFileHandle);
    EXPECT_EQ(ReadWholeFile(victim), (std::vector<uint8_t>{7, 7}));
}
#endif

}  // namespace
