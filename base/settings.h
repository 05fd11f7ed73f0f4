#pragma once

#include <cstdint>

// Text limits of the settings record (characters, not counting the terminator).
inline constexpr int kFileNameLimit = 255;
inline constexpr int kPortNameLimit = 80;
// Longest command line a start keeps or a running instance accepts from a second start.
inline constexpr int kCommandLineLimit = 255;

struct WindowRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Every user-selectable value, with its default. One instance, `settings`, lives for the
// whole run; only the option parser (and once the window's creation) writes it.
struct CaptureSettings {
    WindowRect windowRect{100, 100, 300, 220};
    int32_t showMode = 5;  // SW_SHOW until the window's creation sets SW_SHOWMINNOACTIVE
    char outputFileName[kFileNameLimit + 1] = "audio.dat";
    char tempFileName[kFileNameLimit + 1] = "audio.tmp";
    int32_t outputFormat = 2;
    int32_t minFileSize = 1024;
    int32_t maxFileSize = 65536;
    int32_t displayMode = 0;
    int32_t channelCount = 2;
    double outputGain = 1.0;
    // Read by the reader thread while a forwarded command line may change it: access it
    // through LoadSignedSamples / StoreSignedSamples only.
    int32_t signedSamples = 0;
    int32_t decimationFactor = 1;
    double centerFrequency = 0.0;
    char portName[kPortNameLimit + 1] = "COM1";
    // The event log's path; empty: no log.
    char logFileName[kFileNameLimit + 1] = "";
    // The metrics file's path; empty: no metrics.
    char metricsFileName[kFileNameLimit + 1] = "";
    // 1: each handed-over file is preceded by its SigMF metadata file (from the next file on).
    int32_t handOffMetadata = 0;
    // The archive's folder; empty: no archive. A new recording every archiveRotateSeconds, at
    // UTC boundaries; recordings that ended more than archiveKeepDays ago are removed (0: kept),
    // and the oldest while all of them take more than archiveKeepBytes (0: no limit).
    char archiveFolder[kFileNameLimit + 1] = "";
    int32_t archiveRotateSeconds = 3600;
    int32_t archiveKeepDays = 0;
    int64_t archiveKeepBytes = 0;
    // 0: no hand-off at all (a station that only archives); the transfer stands as if stopped.
    int32_t handOff = 1;
};

extern CaptureSettings settings;

int32_t LoadSignedSamples();
void StoreSignedSamples(int32_t value);
