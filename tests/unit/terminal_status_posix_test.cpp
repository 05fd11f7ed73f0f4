#include "display/terminal_status_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/status_codes.h"

namespace {

const char* NoStreamLine() {
    return "";
}

// Standard error on a pipe that is full and that nobody reads, as a pipe into a pager that has
// stopped: writes to it wait until the test starts reading.
class UnreadStandardError {
public:
    UnreadStandardError() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        readEnd = ends[0];
        const int writeEnd = ends[1];
        fcntl(writeEnd, F_SETFL, O_NONBLOCK);
        const std::string filler(1024, 'x');
        while (write(writeEnd, filler.data(), filler.size()) > 0) {
            filled += filler.size();
        }
        fcntl(writeEnd, F_SETFL, 0);
        savedError = dup(STDERR_FILENO);
        dup2(writeEnd, STDERR_FILENO);
        close(writeEnd);
    }
    ~UnreadStandardError() {
        if (savedError >= 0) {
            Restore();
        }
        if (reader.joinable()) {
            reader.join();
        }
        close(readEnd);
    }
    UnreadStandardError(const UnreadStandardError&) = delete;
    UnreadStandardError& operator=(const UnreadStandardError&) = delete;

    // From now on everything is read, until the pipe ends.
    void StartReading() {
        reader = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = read(readEnd, buffer, sizeof buffer)) > 0;) {
                text.append(buffer, static_cast<size_t>(n));
            }
        });
    }

    // Standard error back as it was; the pipe ends. What was written after the filler.
    std::string Finish() {
        Restore();
        reader.join();
        return text.substr(filled);
    }

private:
    void Restore() {
        dup2(savedError, STDERR_FILENO);
        close(savedError);
        savedError = -1;
    }

    int readEnd = -1;
    int savedError = -1;
    size_t filled = 0;
    std::string text;
    std::thread reader;
};

// Off a terminal, on a pipe nobody reads: twenty status changes in a row neither wait nor
// vanish untold. The first few wait to be written; the rest are dropped, and the status as it
// stands at the end is written again, saying how many lines were lost before it.
TEST(StatusOutputOffATerminal, NeverWaitsAndCountsTheLinesThatFoundNoRoom) {
    constexpr int kChanges = 20;
    std::vector<std::string> lines;
    {
        UnreadStandardError unread;
        BeginStatusOutput();
        for (int change = 1; change <= kChanges; ++change) {
            lastStatus = change % 2 == 1 ? ERR_OUTPUT_NOT_CONSUMED : 0;
            UpdateStatusOutput(NoStreamLine);
        }
        unread.StartReading();
        EndStatusOutput(NoStreamLine, "closing text\n");
        std::istringstream written(unread.Finish());
        for (std::string line; std::getline(written, line);) {
            lines.push_back(line);
        }
    }
    lastStatus = 0;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "closing text");
    // Each line tells the next change, after the count of those dropped before it, if any; how
    // many the queue kept first depends on when the writer thread took its first line. The
    // final line may tell the last change again, after the count of those dropped at the end.
    const std::regex stamped(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2} (.*)$)");
    const std::regex counted(R"(^(.*) \((\d+) status line\(s\) before this one could not be written\)$)");
    size_t change = 0;
    size_t told = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, stamped)) << lines[i];
        std::string status = match[1].str();
        std::smatch count;
        if (std::regex_match(status, count, counted)) {
            change += std::stoul(count[2].str());
            status = count[1].str();
        }
        const bool retold = i + 2 == lines.size() && change == static_cast<size_t>(kChanges);
        if (!retold) {
            ++change;
            ++told;
        }
        EXPECT_EQ(status, change % 2 == 1 ? "output file not consumed" : "no error") << "line " << i;
    }
    EXPECT_EQ(change, static_cast<size_t>(kChanges)) << "changes neither written nor counted";
    EXPECT_GE(told, 8u) << "the queue holds eight";
}

}  // namespace
