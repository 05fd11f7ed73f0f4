#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/file_io.h"
#include "platform/quit_request_posix.h"
#include "scratch_directory.h"

namespace {

// Waits (boundedly) for a file that a started program makes.
bool Appears(const std::string& path) {
    for (int i = 0; i < 500 && !PathExists(path.c_str()); ++i) {
        usleep(10 * 1000);
    }
    return PathExists(path.c_str());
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
