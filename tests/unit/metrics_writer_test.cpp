#include "health/metrics_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

class MetricsWriterTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("velmar_metrics_writer_" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    MetricsDocument Document(const fs::path& path, const std::string& text) {
        MetricsDocument document{};
        std::snprintf(document.path, sizeof document.path, "%s", path.string().c_str());
        std::memcpy(document.text, text.data(), text.size());
        document.length = text.size();
        return document;
    }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The writer works on its own thread: what it does shows within a few seconds.
    static bool Within(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    fs::path folder;
};

TEST_F(MetricsWriterTest, EachDocumentReplacesTheFileWholeAndLeavesNothingBeside) {
    const fs::path file = folder / "velmar.prom";
    MetricsWriter writer;
    ASSERT_TRUE(writer.Offer(Document(file, "a 1\n")));
    ASSERT_TRUE(Within([&] { return Read(file) == "a 1\n"; }));
    // This test's own reads may keep Windows from replacing the file: offered until it is in.
    ASSERT_TRUE(Within([&] {
        writer.Offer(Document(file, "a 22\nb 3\n"));
        return Read(file) == "a 22\nb 3\n";
    }));
    EXPECT_TRUE(writer.Finish(nullptr, std::chrono::seconds(10)));
    EXPECT_EQ(Read(file), "a 22\nb 3\n");
    EXPECT_FALSE(fs::exists(folder / "velmar.prom.new")) << "the new file is renamed, not copied";
    char note[512];
    EXPECT_FALSE(writer.TakeFailureNote(note, sizeof note));
}

// Rename, not a rewrite in place: a reader that holds the old file open keeps reading it whole.
// (Windows refuses to replace a file that is open without delete sharing: that update fails,
// and the next one, once the reader is done, gets through.)
TEST_F(MetricsWriterTest, AReaderOfTheOldFileKeepsItWhole) {
    const fs::path file = folder / "velmar.prom";
    MetricsWriter writer;
    ASSERT_TRUE(writer.Offer(Document(file, "old 1\n")));
    ASSERT_TRUE(Within([&] { return Read(file) == "old 1\n"; }));
    {
        std::ifstream reader(file, std::ios::binary);
        ASSERT_TRUE(Within([&] { return writer.Offer(Document(file, "new 2\n")); }));
#ifndef _WIN32
        ASSERT_TRUE(Within([&] { return Read(file) == "new 2\n"; }));
#endif
        std::ostringstream held;
        held << reader.rdbuf();
        EXPECT_EQ(held.str(), "old 1\n");
    }
    ASSERT_TRUE(Within([&] {
        writer.Offer(Document(file, "new 3\n"));
        return Read(file) == "new 3\n";
    }));
    EXPECT_TRUE(writer.Finish(nullptr, std::chrono::seconds(10)));
    EXPECT_FALSE(fs::exists(folder / "velmar.prom.new"));
}

#ifndef _WIN32
// The service runs with UMask=0027 and the exporter as another user: the metrics file is
// readable by all all the same (its figures are no secret); nothing else is given away.
TEST_F(MetricsWriterTest, TheFileIsReadableByAllWhateverTheUmask) {
    const fs::path file = folder / "velmar.prom";
    const mode_t previous = umask(0027);
    MetricsWriter writer;
    ASSERT_TRUE(writer.Offer(Document(file, "a 1\n")));
    EXPECT_TRUE(writer.Finish(nullptr, std::chrono::seconds(10)));
    umask(previous);
    ASSERT_EQ(Read(file), "a 1\n");
    const fs::perms perms = fs::status(file).permissions();
    EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read);
}
#endif

TEST_F(MetricsWriterTest, TheLastDocumentIsWrittenAtTheEnd) {
    const fs::path file = folder / "velmar.prom";
    MetricsWriter writer;
    const MetricsDocument last = Document(file, "final 9\n");
    EXPECT_TRUE(writer.Finish(&last, std::chrono::seconds(10)));
    EXPECT_EQ(Read(file), "final 9\n");
}

// A folder that is not there: said once, however many documents fail; tried again each time, so
// the file comes as soon as the folder does; a failure after that is news again.
TEST_F(MetricsWriterTest, AFailureIsNotedOnceAndEveryDocumentTriesAgain) {
    const fs::path missing = folder / "not-yet";
    const fs::path file = missing / "velmar.prom";
    MetricsWriter writer;
    char note[512];
    ASSERT_TRUE(writer.Offer(Document(file, "x 1\n")));
    ASSERT_TRUE(Within([&] { return writer.TakeFailureNote(note, sizeof note); }));
    EXPECT_NE(std::strstr(note, "metrics file: cannot create"), nullptr) << note;
    EXPECT_NE(std::strstr(note, "velmar.prom.new"), nullptr) << note;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Within([&] { return writer.Offer(Document(file, "x 2\n")); }));
    }
    fs::create_directories(missing);
    ASSERT_TRUE(Within([&] {
        writer.Offer(Document(file, "x 3\n"));
        return Read(file) == "x 3\n";
    }));
    EXPECT_FALSE(writer.TakeFailureNote(note, sizeof note))
        << "the failures after the first were not said again";

    // A folder in the file's place: the rename fails. The writer may still be putting a file
    // there while this happens.
    ASSERT_TRUE(Within([&] {
        std::error_code ignored;
        fs::remove(file, ignored);
        fs::create_directory(file, ignored);
        return fs::is_directory(file, ignored);
    }));
    ASSERT_TRUE(Within([&] {
        writer.Offer(Document(file, "x 4\n"));
        return writer.TakeFailureNote(note, sizeof note);
    })) << "a failure after a file was written again is said";
    EXPECT_NE(std::strstr(note, "metrics file: cannot replace"), nullptr) << note;
    EXPECT_TRUE(writer.Finish(nullptr, std::chrono::seconds(10)));
}

// A file system that hangs: the replacement waits in it (as on a share whose server is gone).
// Offering never waits, documents that find no room are dropped, the end gives up after its
// patience; once the file system answers, the writer finishes on its own.
std::atomic<bool> fileSystemAnswers{false};

ReplaceOutcome ReplaceOnceAnswering(const char* path, const void* bytes, size_t size, Durability durability,
                                    Readers readers) {
    while (!fileSystemAnswers) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ReplaceFileWhole(path, bytes, size, durability, readers);
}

TEST_F(MetricsWriterTest, AHungFileSystemNeverHoldsUpTheCaller) {
    const fs::path file = folder / "velmar.prom";
    fileSystemAnswers = false;
    // Outlives the test's end should its thread still hang: never destroyed.
    static MetricsWriter* writer = nullptr;
    writer = new MetricsWriter;
    writer->replaceFile = ReplaceOnceAnswering;
    ASSERT_TRUE(writer->Offer(Document(file, "hung 1\n")));
    // The first document is taken, and the writer hangs in its replacement; one more waits.
    ASSERT_TRUE(Within([&] { return writer->Offer(Document(file, "hung 2\n")); }));
    int dropped = 0;
    for (int i = 0; i < 50; ++i) {
        dropped += writer->Offer(Document(file, "hung 3\n")) ? 0 : 1;
    }
    EXPECT_EQ(dropped, 50);
    const MetricsDocument last = Document(file, "hung end\n");
    EXPECT_FALSE(writer->Finish(&last, std::chrono::milliseconds(200)));
    EXPECT_FALSE(fs::exists(file));

    // The file system answers: the hung replacement goes on, and the writer's thread ends.
    fileSystemAnswers = true;
    EXPECT_TRUE(Within([&] { return Read(file) == "hung 2\n" || Read(file) == "hung end\n"; }));
}

}  // namespace
