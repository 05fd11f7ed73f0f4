#include "health/metrics_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "base/settings.h"
#include "base/stream_counters.h"
#include "health/event_notes.h"
#include "health/stream_health.h"
#include "output/status_codes.h"
#include "scratch_directory.h"
#include "serial/serial_thread.h"

namespace {

// The cycle as the programs run it, tick by tick by hand: the file's writer works on a thread of
// its own, so what it does is waited for (at most 10 s, the test fails after that).
class MetricsFileTest : public testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        ResetStreamCounters();
        ResetStreamHealth();
        lastStatus = 0;
        std::snprintf(launchedPortName, sizeof launchedPortName, "COM3");
        EventNotes ignored;
        TakeEventNotes(ignored);
    }
    void TearDown() override {
        EndMetrics();
        settings = CaptureSettings{};
        ResetStreamCounters();
        lastStatus = 0;
    }

    void UseFile(const std::string& path) {
        std::snprintf(settings.metricsFileName, sizeof settings.metricsFileName, "%s", path.c_str());
    }

    static void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            RunMetricsTick();
        }
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool Within(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The value of the line that begins with `start`; empty when there is none.
    static std::string ValueAfter(const std::string& path, const std::string& start) {
        std::istringstream in(Read(path));
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, start.size(), start) == 0) {
                return line.substr(start.size());
            }
        }
        return "";
    }

    static bool Says(const std::string& path, const std::string& line) {
        std::istringstream in(Read(path));
        for (std::string each; std::getline(in, each);) {
            if (each == line) {
                return true;
            }
        }
        return false;
    }

    ScratchDirectory dir;
};

// A file at the first tick, then every 100th tick. A forwarded file is written at once, after
// every document before it: when it is there, the file before it holds all it will get.
TEST_F(MetricsFileTest, WrittenAtTheFirstTickThenEveryHundredth) {
    const std::string first = dir.Path("a.prom");
    const std::string second = dir.Path("b.prom");
    const std::string third = dir.Path("c.prom");
    BeginMetrics();
    UseFile(first);
    streamCounters.framesDecoded.store(100);
    Ticks(1);
    ASSERT_TRUE(Within([&] { return Says(first, "velmar_frames_decoded_total{port=\"COM3\"} 100"); }));

    streamCounters.framesDecoded.store(200);
    Ticks(98);  // the 99th tick after the first file
    UseFile(second);
    Ticks(1);
    ASSERT_TRUE(Within([&] { return Says(second, "velmar_frames_decoded_total{port=\"COM3\"} 200"); }));
    EXPECT_TRUE(Says(first, "velmar_frames_decoded_total{port=\"COM3\"} 100"))
        << "written before its 100th tick";

    streamCounters.framesDecoded.store(300);
    Ticks(100);  // the 100th tick after the switch writes
    UseFile(third);
    // Right behind the one before, it may find the writer busy: it then goes at the next tick.
    ASSERT_TRUE(Within([&] {
        Ticks(1);
        return Says(third, "velmar_frames_decoded_total{port=\"COM3\"} 300");
    }));
    EXPECT_TRUE(Says(second, "velmar_frames_decoded_total{port=\"COM3\"} 300"))
        << "not written at its 100th tick";
}

// The last frame's time comes with the first frame, from the wall clock; the end writes the
// file once more with what the stream ended on.
TEST_F(MetricsFileTest, TheEndWritesTheLastFiguresWithTheLastFramesTime) {
    const std::string file = dir.Path("velmar.prom");
    streamCounters.framesDecoded.store(7);  // frames of an earlier run of the reader
    BeginMetrics();
    UseFile(file);
    Ticks(1);
    ASSERT_TRUE(Within([&] { return Says(file, "velmar_frames_decoded_total{port=\"COM3\"} 7"); }));
    EXPECT_EQ(Read(file).find("velmar_last_frame_timestamp_seconds"), std::string::npos)
        << "no frame has come since the start";

    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    streamCounters.framesDecoded.store(2507);
    lastStatus = ERR_OUTPUT_NOT_CONSUMED;
    Ticks(3);
    const auto after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EndMetrics();
    EXPECT_TRUE(Says(file, "velmar_frames_decoded_total{port=\"COM3\"} 2507")) << Read(file);
    EXPECT_EQ(ValueAfter(file, "velmar_status_code{port=\"COM3\"} "),
              std::to_string(ERR_OUTPUT_NOT_CONSUMED));
    const std::string stamp = ValueAfter(file, "velmar_last_frame_timestamp_seconds{port=\"COM3\"} ");
    ASSERT_FALSE(stamp.empty()) << Read(file);
    const long long seconds = std::stoll(stamp);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// A file that cannot be written: one note, in the event log and for the status line, however
// many documents fail; a forwarded empty name stops the writing.
TEST_F(MetricsFileTest, AFailureIsToldOnceInTheLogAndTheStatus) {
    BeginMetrics();
    UseFile(dir.Path("missing/velmar.prom"));
    char note[kEventNoteSize];
    ASSERT_TRUE(Within([&] {
        Ticks(1);
        return TakeMetricsFailureNote(note, sizeof note);
    }));
    std::string expected = "metrics file: cannot create \"";
    expected.append(dir.Path("missing/velmar.prom.new")).append("\": ");
    EXPECT_EQ(std::string(note).find(expected), 0u) << note;
    Ticks(300);  // three more that fail

    // After every failing one, a file that is written: then no note waits.
    UseFile(dir.Path("good.prom"));
    ASSERT_TRUE(Within([&] {
        Ticks(1);
        return !Read(dir.Path("good.prom")).empty();
    }));
    Ticks(1);
    EXPECT_FALSE(TakeMetricsFailureNote(note, sizeof note));
    EventNotes notes;
    TakeEventNotes(notes);
    ASSERT_EQ(notes.count, 1);
    EXPECT_NE(std::string(notes.lines[0]).find("metrics file: cannot create"), std::string::npos);

    UseFile("");
    std::filesystem::remove(dir.Path("good.prom"));
    Ticks(101);
    EndMetrics();
    EXPECT_FALSE(std::filesystem::exists(dir.Path("good.prom"))) << "written after /metrics= stopped it";
}

}  // namespace
