/*
 * Runs the file calls against real files in a scratch directory and judges them by their results,
 * by the error number left behind and by what then stands on disk. Most tests lay out a starting
 * state with WriteWholeFile, make the call under test through a path or a handle, and compare
 * whole contents by path. Handles are closed before the final read, because on Windows an open one
 * can keep other openers out. The error number is asked for straight after the call that failed,
 * before another file call could change it.
 */
#include "platform/file_io.h"
#include "platform/append_file.h"
#include "platform/durable_file.h"

#include "tests/unit/file_error_numbers.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

class FileIoTest : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so this member is made anew too. Tests
    // reuse names such as data.bin and audio.dat, and some need the name to be free at the start.
    ScratchDirectory dir;
};

TEST_F(FileIoTest, CreateTruncatesAndWriteReportsTheBytes) {
    const std::string path = dir.Path("data.bin");
    // Eight old bytes against three new ones: if the create kept the old content, bytes 4 to 8
    // would still follow AA BB CC.
    WriteWholeFile(path, {1, 2, 3, 4, 5, 6, 7, 8});

    const FileHandle file = CreateFileForWriting(path.c_str());
    ASSERT_NE(file, kInvalidFileHandle);
    EXPECT_TRUE(ReadWholeFile(path).empty()) << "an existing file is truncated";

    const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
    uint32_t written = 0;
    EXPECT_TRUE(WriteToFile(file, bytes, sizeof bytes, written));
    EXPECT_EQ(written, sizeof bytes);
    EXPECT_TRUE(CloseFileHandle(file));
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
}

TEST_F(FileIoTest, ACutShortensTheFileAndTheNextWriteAppendsAtTheCut) {
    const std::string path = dir.Path("data.bin");
    const FileHandle file = CreateFileForWriting(path.c_str());
    ASSERT_NE(file, kInvalidFileHandle);
    const uint8_t first[] = {1, 2, 3, 4, 5, 6, 7};
    const uint8_t second[] = {8, 9};
    uint32_t written = 0;
    ASSERT_TRUE(WriteToFile(file, first, sizeof first, written));
    // The first write left the handle's position at 7. The cut has to bring it back to 4 as well:
    // were only the length changed, the next write would land at 7 and leave a gap of zeros at
    // offsets 4 to 6.
    EXPECT_TRUE(CutFileTo(file, 4));
    ASSERT_TRUE(WriteToFile(file, second, sizeof second, written));
    EXPECT_TRUE(CloseFileHandle(file));
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{1, 2, 3, 4, 8, 9}));
}

TEST_F(FileIoTest, CreateInAMissingDirectoryFailsWithAnErrorNumber) {
    const std::string path = dir.Path("missing/data.bin");
    EXPECT_EQ(CreateFileForWriting(path.c_str()), kInvalidFileHandle);
    // The number differs between systems, so the test asks only that there is one.
    EXPECT_NE(LastFileError(), 0);
}

#ifdef _WIN32
TEST_F(FileIoTest, NoOtherOpenerWhileTheFileIsOpen) {
    const std::string path = dir.Path("locked.bin");
    const FileHandle file = CreateFileForWriting(path.c_str());
    ASSERT_NE(file, kInvalidFileHandle);
    EXPECT_FALSE(std::ifstream(path, std::ios::binary).is_open());
    CloseFileHandle(file);
    // The same open now succeeds, which shows that the held handle caused the refusal and not the
    // file itself.
    EXPECT_TRUE(std::ifstream(path, std::ios::binary).is_open());
}
#endif

// An open temporary file is kept from every other velmar: a second create cannot happen (the
// name is taken), and an open of the existing file fails until the first handle is closed.
TEST_F(FileIoTest, OpenExistingKeepsTheContentAndFailsWhileAnotherHoldsTheFile) {
    const std::string path = dir.Path("audio.tmp");
    const FileHandle first = CreateFileExclusively(path.c_str(), Durability::Volatile);
    ASSERT_NE(first, kInvalidFileHandle);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    uint32_t written = 0;
    ASSERT_TRUE(WriteToFile(first, bytes, sizeof bytes, written));
    // Both handles belong to one process, so the exclusion has to work per open. A POSIX record
    // lock set with fcntl would not do: it never conflicts within its own process.
    EXPECT_EQ(OpenExistingForWriting(path.c_str()), kInvalidFileHandle);
    EXPECT_NE(LastFileError(), 0);
    CloseFileHandle(first);

    const FileHandle second = OpenExistingForWriting(path.c_str());
    ASSERT_NE(second, kInvalidFileHandle);
    // Cutting five bytes to four also proves that the open kept the content: after a truncating
    // open, the cut would lengthen an empty file and the bytes would read as zeros.
    EXPECT_TRUE(CutFileTo(second, 4));
    CloseFileHandle(second);
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(OpenExistingForWriting(dir.Path("missing.tmp").c_str()), kInvalidFileHandle);
}

TEST_F(FileIoTest, LookAtEntryTellsWhatStandsUnderTheNameItself) {
    WriteWholeFile(dir.Path("plain.dat"), {1, 2, 3, 4, 5, 6});
    std::filesystem::create_directory(dir.Path("folder.dat"));
    struct Case {
        const char* name;
        EntryKind kind;
        // Expected to be 0 for whatever is not a regular file, whatever size the system itself
        // reports for a folder or a link.
        int64_t size;
    };
    std::vector<Case> cases = {
        {"plain.dat", EntryKind::RegularFile, 6},
        {"folder.dat", EntryKind::Directory, 0},
        {"missing.dat", EntryKind::Missing, 0},
    };
#ifndef _WIN32
    // Both links lead to entries that exist, so a look that followed them would report a regular
    // file of 6 bytes or a directory instead of Other.
    std::filesystem::create_symlink(dir.Path("plain.dat"), dir.Path("link.dat"));
    std::filesystem::create_symlink(dir.Path("folder.dat"), dir.Path("folder-link.dat"));
    ASSERT_EQ(mkfifo(dir.Path("pipe.dat").c_str(), 0600), 0);
    cases.push_back({"link.dat", EntryKind::Other, 0});
    cases.push_back({"folder-link.dat", EntryKind::Other, 0});
    cases.push_back({"pipe.dat", EntryKind::Other, 0});
#endif
    for (const Case& c : cases) {
        const DirectoryEntry entry = LookAtEntry(dir.Path(c.name).c_str());
        EXPECT_EQ(entry.kind, c.kind) << c.name;
        EXPECT_EQ(entry.size, c.size) << c.name;
    }
}

TEST_F(FileIoTest, ExistenceTestsTellPlainFilesFromEverythingElse) {
    WriteWholeFile(dir.Path("plain.dat"), {1});
    // A leading dot hides a file on POSIX, and Wine reports such files as hidden too.
    WriteWholeFile(dir.Path(".hidden.dat"), {1});
    std::filesystem::create_directory(dir.Path("folder.dat"));

    struct Case {
        const char* name;
        // The narrower of the two answers: the hidden file and the folder exist, yet neither
        // counts as a plain visible file.
        bool plainVisible;
        bool exists;
    };
    const Case cases[] = {
        {"plain.dat", true, true},
        {".hidden.dat", false, true},
        {"folder.dat", false, true},
        {"missing.dat", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Path(c.name);
        EXPECT_EQ(IsPlainVisibleFile(path.c_str()), c.plainVisible) << c.name;
        EXPECT_EQ(PathExists(path.c_str()), c.exists) << c.name;
    }
}

TEST_F(FileIoTest, RenameMovesToAFreeName) {
    const std::string from = dir.Path("audio.tmp");
    const std::string to = dir.Path("audio.dat");
    WriteWholeFile(from, {7, 8, 9});

    EXPECT_TRUE(RenameWithoutReplacing(from.c_str(), to.c_str()));
    EXPECT_FALSE(PathExists(from.c_str()));
    EXPECT_EQ(ReadWholeFile(to), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(FileIoTest, RenameNeverReplacesAnExistingTarget) {
    const std::string from = dir.Path("audio.tmp");
    const std::string to = dir.Path("audio.dat");
    WriteWholeFile(from, {1, 1});
    WriteWholeFile(to, {2, 2, 2});

    // POSIX rename() silently replaces an existing file, so a plain call to it would fail this
    // test. The two contents differ in length and value, so a replaced or emptied file shows on
    // either side.
    EXPECT_FALSE(RenameWithoutReplacing(from.c_str(), to.c_str()));
    EXPECT_EQ(LastFileError(), kTargetExistsError);
    EXPECT_EQ(ReadWholeFile(from), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(ReadWholeFile(to), (std::vector<uint8_t>{2, 2, 2}));
}

TEST_F(FileIoTest, RenameOfAMissingFileFails) {
    const std::string from = dir.Path("absent.tmp");
    const std::string to = dir.Path("audio.dat");
    EXPECT_FALSE(RenameWithoutReplacing(from.c_str(), to.c_str()));
    EXPECT_NE(LastFileError(), 0);
    // A failed rename must not leave an entry under the new name either.
    EXPECT_FALSE(PathExists(to.c_str()));
}

TEST_F(FileIoTest, RemoveDeletesAFileAndFailsWhenThereIsNone) {
    const std::string path = dir.Path("leftover.tmp");
    WriteWholeFile(path, {1});
    EXPECT_TRUE(RemoveFile(path.c_str()));
    EXPECT_FALSE(PathExists(path.c_str()));
    EXPECT_FALSE(RemoveFile(path.c_str()));
    EXPECT_NE(LastFileError(), 0);
}

TEST_F(FileIoTest, AppendFileCreatesThenAppendsTellsItsSizeAndIsNotInherited) {
    const std::string path = dir.Path("events.log");
    int64_t expectedSize = 0;
    for (const char* text : {"one\n", "two\n"}) {
        // Starts at a value no file can have, so a size that the open never filled in is noticed.
        // The first pass expects 0 for the new file, the second 4 for the line already there.
        int64_t size = -1;
        const FileHandle file = OpenFileForAppending(path.c_str(), size);
        ASSERT_NE(file, kInvalidFileHandle);
        EXPECT_EQ(size, expectedSize);
#ifndef _WIN32
        EXPECT_NE(fcntl(static_cast<int>(file), F_GETFD) & FD_CLOEXEC, 0)
            << "a started program would inherit it";
#endif
        uint32_t written = 0;
        // Four characters, without the string's terminating zero.
        ASSERT_TRUE(WriteToFile(file, text, 4, written));
        EXPECT_EQ(written, 4u);
        EXPECT_TRUE(CloseFileHandle(file));
        expectedSize += 4;
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    // With line ends translated to CR LF the file would hold 10 bytes instead of 8.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one\ntwo\n") << "no line end is translated";
    int64_t size = 0;
    EXPECT_EQ(OpenFileForAppending(dir.Path("missing/events.log").c_str(), size), kInvalidFileHandle);
    EXPECT_NE(LastFileError(), 0);
}

}  // namespace
