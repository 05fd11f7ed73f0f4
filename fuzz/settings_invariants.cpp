#include "fuzz/settings_invariants.h"

#include <cstring>

#include "app/restart_command.h"
#include "base/settings.h"
#include "fuzz/fuzz_check.h"
#include "output/status_codes.h"
#include "platform/process.h"
#include "serial/frame_decoder.h"

namespace {

bool quitRequested = false;

bool ReportFixedPath(char* path, size_t size) {
    // A path longer than the 126 characters the caller has room for is refused by the real
    // seam; a path that fits is what the restart command is built from.
    static constexpr char kPath[] = "C:\\Program Files\\Velmar\\velmar.exe";
    FUZZ_CHECK(size >= sizeof kPath);
    std::memcpy(path, kPath, sizeof kPath);
    return true;
}

bool RecordStart(const char* commandLine) {
    FUZZ_CHECK(commandLine != nullptr);
    FUZZ_CHECK(strnlen(commandLine, kRestartCommandLimit + 1) <= kRestartCommandLimit);
    return true;
}

void RecordQuit(int exitCode) {
    FUZZ_CHECK(exitCode == 0);
    quitRequested = true;
}

bool TerminatedWithin(const char* text, size_t limit) {
    return strnlen(text, limit + 1) <= limit;
}

}  // namespace

void ResetParserState() {
    settings = CaptureSettings{};
    acquisitionState.chunkSize.store(2048);
    acquisitionState.dcRejectMode.store(1);
    lastStatus = 0;
    processOperations = ProcessOperations{ReportFixedPath, RecordStart, RecordQuit};
    quitRequested = false;
}

void CheckParserState() {
    FUZZ_CHECK(TerminatedWithin(settings.outputFileName, kFileNameLimit));
    FUZZ_CHECK(TerminatedWithin(settings.tempFileName, kFileNameLimit));
    FUZZ_CHECK(TerminatedWithin(settings.portName, kPortNameLimit));
    FUZZ_CHECK(TerminatedWithin(settings.logFileName, kFileNameLimit));
    FUZZ_CHECK(TerminatedWithin(settings.metricsFileName, kFileNameLimit));

    const int32_t show = settings.showMode;
    FUZZ_CHECK(show == 5 || show == 7 || show == 1 || show == 8);
    FUZZ_CHECK(settings.decimationFactor >= 1 && settings.decimationFactor <= 531441);
    FUZZ_CHECK(settings.channelCount == 1 || settings.channelCount == 2);
    const int32_t format = settings.outputFormat;
    FUZZ_CHECK(format == 1 || format == 2 || format == 5 || format == 6);
    const int32_t chunk = acquisitionState.chunkSize.load();
    FUZZ_CHECK(chunk >= 256 && chunk <= 4096);
    const int32_t dcReject = acquisitionState.dcRejectMode.load();
    FUZZ_CHECK(dcReject >= 0 && dcReject <= 2);
    FUZZ_CHECK(lastStatus == 0 || lastStatus == ERR_UNKNOWN_COMMAND || lastStatus == ERR_ILLEGAL_PARAMETER);

    // Only a parse that ran to its end derives the temporary name and orders the bounds (a
    // maximum of 0 or less is no limit and stays so).
    if (!quitRequested) {
        FUZZ_CHECK(settings.maxFileSize <= 0 || settings.maxFileSize >= settings.minFileSize);
        FUZZ_CHECK(std::strcmp(settings.tempFileName, settings.outputFileName) != 0);
    }
    quitRequested = false;
}
