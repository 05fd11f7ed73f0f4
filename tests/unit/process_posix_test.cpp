#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/quit_request_posix.h"
#include "platform/replaced_executable_posix.h"
#include "scratch_directory.h"

namespace {

// Waits (boundedly) for a file that a started program makes.
bool Appears(const std::string& path) {
    for (int i = 0; i < 500 && !PathExists(path.c_str()); ++i) {
        usleep(10 * 1000);
    }
    return PathExists(path.c_str());
}

// A program file replaced while it ran (rm, then a new file: a new inode) is read back as
// "PATH (deleted)"; the path to start again is PATH, as long as a file stands there.
TEST(TakeReplacedExecutablePath, CutsTheDeletedMarkOnlyWhenANewProgramStandsThere) {
    ScratchDirectory dir;
    WriteWholeFile(dir.Path("velmar"), {1});
    WriteWholeFile(dir.Path("odd (deleted)"), {1});
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
    struct Case {
        std::string read;
        std::string taken;
    };
    const Case cases[] = {
        {dir.Path("velmar (deleted)"), dir.Path("velmar")},            // upgraded: the new file
        {dir.Path("gone (deleted)"), dir.Path("gone (deleted)")},      // removed for good: as read
        {dir.Path("folder (deleted)"), dir.Path("folder (deleted)")},  // no program stands there
        {dir.Path("odd (deleted)"), dir.Path("odd (deleted)")},        // a file named so, still there
        {dir.Path("velmar"), dir.Path("velmar")},                      // nothing was removed
        {" (deleted)", " (deleted)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char path[4096];
        std::strcpy(path, c.read.c_str());
        TakeReplacedExecutablePath(path);
        EXPECT_EQ(std::string(path), c.taken) << c.read;
    }
}

// No shell sees the command line: "$", "*" and ";" in a word stay what they are.
TEST(StartProgram, PassesTheWordsOfTheCommandLineAsTheyStand) {
    ScratchDirectory dir;
    const std::string special = dir.Path("c$HOME*;d");
    const std::string command = "/usr/bin/touch " + special;
    ASSERT_TRUE(StartProgram(command.c_str()));
    EXPECT_TRUE(Appears(special)) << special;
}

TEST(StartProgram, FailsForAnEmptyCommandLine) {
    EXPECT_FALSE(StartProgram(""));
    EXPECT_FALSE(StartProgram("   "));
}

// The Linux main loop takes the request after the event that made it; nothing else ends.
TEST(RequestQuit, IsKeptForTheMainLoopOnce) {
    int exitCode = -7;
    EXPECT_FALSE(TakeQuitRequest(exitCode));
    RequestQuit(0);
    ASSERT_TRUE(TakeQuitRequest(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(TakeQuitRequest(exitCode));
    RequestQuit(3);
    ASSERT_TRUE(TakeQuitRequest(exitCode));
    EXPECT_EQ(exitCode, 3);
}

}  // namespace
