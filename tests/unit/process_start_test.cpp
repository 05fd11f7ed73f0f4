// The POSIX program start: a command line is executed directly, split into its words with
// nothing interpreted, and its program is the path given.
#include "platform/command_words.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

struct SplitCase {
    const char* commandLine;
    std::vector<std::string> words;
};

TEST(SplitCommandWords, TakesTheProgramPathThenTheOptionsTextWordByWord) {
    const SplitCase cases[] = {
        {"/usr/bin/velmar", {"/usr/bin/velmar"}},
        {"\"/opt/my tools/velmar\" /dec=6", {"/opt/my tools/velmar", "/dec=6"}},
        {"  \t\"/a b/c\"\t /x   /y  ", {"/a b/c", "/x", "/y"}},
        // Quotes in an argument stay: the program's own parser reads them.
        {"\"/v\" /of=\"My data/x.dat\" /dec=6", {"/v", "/of=\"My data/x.dat\"", "/dec=6"}},
        {"/v \"a b\" it's", {"/v", "\"a b\"", "it's"}},
        // Unbalanced: the quote runs to the end of the line.
        {"/v /of=\"x y", {"/v", "/of=\"x y"}},
        {"\"/v w", {"/v w"}},
        // What a shell would act on is text like any other.
        {"/v ; rm -rf x", {"/v", ";", "rm", "-rf", "x"}},
        {"/v $(touch x) `touch y` $HOME * a|b a>b",
         {"/v", "$(touch", "x)", "`touch", "y`", "$HOME", "*", "a|b", "a>b"}},
        {"/v /of=a;b", {"/v", "/of=a;b"}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> words;
        EXPECT_TRUE(SplitCommandWords(c.commandLine, words)) << c.commandLine;
        EXPECT_EQ(words, c.words) << c.commandLine;
    }
}

TEST(SplitCommandWords, RefusesALineWithoutAProgram) {
    for (const char* line : {"", "   ", "\"\"", "\"\" /dec=6"}) {
        std::vector<std::string> words{"left over"};
        EXPECT_FALSE(SplitCommandWords(line, words)) << line;
        EXPECT_TRUE(words.empty()) << line;
    }
}

// Waits for the one child the test started and returns its exit status (-1: no child).
int WaitForChild() {
    int status = 0;
    if (waitpid(-1, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> RecordedArguments(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::vector<std::string> arguments;
    std::string current;
    for (const uint8_t byte : bytes) {
        if (byte == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(byte);
        }
    }
    return arguments;
}

TEST(StartProgram, PassesEveryArgumentLiterallyToAProgramInAFolderWithBlanks) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("my tools; $(touch folder-ran)");
    std::filesystem::create_directory(folder);
    const std::string program = folder + "/argument recorder";
    std::filesystem::copy_file(VELMAR_ARGUMENT_RECORDER, program);
    const std::string record = scratch.Path("record");
    const std::string marker = scratch.Path("shell-ran");

    const std::string line = "\"" + program + "\" " + record + " /of=\"My data/x.dat\" it's ; touch " +
                             marker + " $(touch " + marker + ") `touch " + marker + "` $HOME * a|b >" +
                             marker;
    // From inside the scratch folder, so that anything a shell made of the line lands there.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path(""));
    const bool started = StartProgram(line.c_str());
    std::filesystem::current_path(before);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForChild(), 0);

    const std::vector<std::string> expected = {program,  record,       "/of=\"My data/x.dat\"",
                                               "it's",   ";",          "touch",
                                               marker,   "$(touch",    marker + ")",
                                               "`touch", marker + "`", "$HOME",
                                               "*",      "a|b",        ">" + marker};
    EXPECT_EQ(RecordedArguments(record), expected);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("folder-ran")));
}

TEST(StartProgram, FailsForAProgramThatIsNotThere) {
    ScratchDirectory scratch;
    const std::string line = "\"" + scratch.Path("no such program") + "\" /dec=6";
    EXPECT_FALSE(StartProgram(line.c_str()));
    EXPECT_FALSE(StartProgram(""));
}

TEST(StartProgram, RunsThePathGivenWithoutSearchingPath) {
    // "true" is in PATH, but no file of that name is in the working folder.
    ScratchDirectory scratch;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path(""));
    const bool started = StartProgram("true");
    std::filesystem::current_path(before);
    EXPECT_FALSE(started);
}

}  // namespace
