// acquisition_probe: drives the serial acquisition the way the main window does, without a
// window, and reports what it saw as "key value" lines on standard output:
//   launch R         result of LaunchSerialThread
//   port_open 0|1    whether a port handle is open after the launch
//   last_bytes_ms N  when bytesReceived last grew (in steps of 100 ms), from the launch
//   bytes N          bytesReceived when the run ended
//   stop R           result of StopSerialThread
//   samples N        samples drained from decimatingBuffer into the --samples file, to the
//                    frames the decoder still held at the stop (entered then, as the program
//                    does as it ends)
//   stop_ms N        how long StopSerialThread took
//   port_open_after_stop 0|1
//   chunk_after N    the chunk size once the reader thread has started (and limited it)
// --chunk, --dec, --fc and --signed set what the program's options would set.
// --open-first opens the port once before the launch (which must then reopen it):
//   open_first R     result of that OpenSerialPort
// With --relaunch the acquisition is launched a second time after the stop and the same
// lines follow with the prefix "again_".
#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "serial/frame_decoder.h"
#include "serial/serial_port_win32.h"
#include "serial/serial_thread.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ProbeOptions {
    const char* port = "COM1";
    double seconds = 3.0;
    const char* samplesPath = nullptr;
    int32_t chunkSize = 2048;
    int32_t decimation = 1;
    double centerFrequency = 0.0;
    bool signedSamples = false;
    bool relaunch = false;
    bool openFirst = false;
};

bool ParseOptions(int argc, char** argv, ProbeOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--relaunch") {
            options.relaunch = true;
            continue;
        }
        if (name == "--open-first") {
            options.openFirst = true;
            continue;
        }
        if (name == "--signed") {
            options.signedSamples = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (name == "--port")
            options.port = value;
        else if (name == "--seconds")
            options.seconds = std::atof(value);
        else if (name == "--samples")
            options.samplesPath = value;
        else if (name == "--chunk")
            options.chunkSize = std::atoi(value);
        else if (name == "--dec")
            options.decimation = std::atoi(value);
        else if (name == "--fc")
            options.centerFrequency = std::atof(value);
        else
            return false;
    }
    return true;
}

// Drains everything new through `cursor`, as the output transfer does on every tick.
int64_t Drain(int64_t& cursor, std::vector<double>& scratch, CAudioFileWriter* writer) {
    const int32_t components = decimatingBuffer.GetComponentsPerSample();
    const int32_t capacity = decimatingBuffer.GetBufferSizeInSamples();
    int64_t total = 0;
    int32_t taken = 0;
    while ((taken = decimatingBuffer.ReadSamples(capacity, cursor, scratch.data())) > 0) {
        if (writer != nullptr) writer->WriteSamples(scratch.data(), taken * components);
        total += taken;
    }
    return total;
}

void RunOnce(const ProbeOptions& options, const char* prefix, CAudioFileWriter* writer) {
    const int32_t launched = LaunchSerialThread();
    std::printf("%slaunch %d\n", prefix, launched);
    std::printf("%sport_open %d\n", prefix, portHandle.load() != kInvalidPortHandle ? 1 : 0);
    std::fflush(stdout);

    int64_t samples = 0;
    std::vector<double> scratch;
    int64_t cursor = 0;
    if (launched == 1) {
        scratch.resize(static_cast<size_t>(decimatingBuffer.GetBufferSizeInSamples()) *
                       decimatingBuffer.GetComponentsPerSample());
        const ULONGLONG start = GetTickCount64();
        int32_t lastBytes = 0;
        ULONGLONG lastByteTime = start;
        for (;;) {
            if (bytesReceived.load() != lastBytes) {
                lastBytes = bytesReceived.load();
                lastByteTime = GetTickCount64();
            }
            if ((GetTickCount64() - start) / 1000.0 >= options.seconds) break;
            samples += Drain(cursor, scratch, writer);
            Sleep(100);
        }
        samples += Drain(cursor, scratch, writer);
        std::printf("%slast_bytes_ms %llu\n", prefix, static_cast<unsigned long long>(lastByteTime - start));
    }
    std::printf("%sbytes %d\n", prefix, bytesReceived.load());

    const ULONGLONG stopStart = GetTickCount64();
    const int32_t stopped = StopSerialThread();
    const ULONGLONG stopMs = GetTickCount64() - stopStart;
    std::printf("%sstop %d\n", prefix, stopped);
    if (launched == 1 && stopped == 1) {
        FlushStagedSamples();
        samples += Drain(cursor, scratch, writer);
    }
    std::printf("%ssamples %lld\n", prefix, static_cast<long long>(samples));
    std::printf("%sstop_ms %llu\n", prefix, static_cast<unsigned long long>(stopMs));
    std::printf("%sport_open_after_stop %d\n", prefix, portHandle.load() != kInvalidPortHandle ? 1 : 0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ProbeOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: acquisition_probe [--port NAME] [--seconds S] [--samples FILE]"
                     " [--chunk N] [--dec N] [--fc HZ] [--signed] [--open-first] [--relaunch]\n");
        return 1;
    }
    std::snprintf(settings.portName, sizeof settings.portName, "%s", options.port);
    acquisitionState.chunkSize.store(options.chunkSize);
    settings.decimationFactor = options.decimation;
    settings.centerFrequency = options.centerFrequency;
    StoreSignedSamples(options.signedSamples ? 1 : 0);

    // The drained samples as 64-bit floats, the format replay writes for comparison.
    CAudioFileWriter writer;
    if (options.samplesPath != nullptr && !writer.OpenFile(options.samplesPath, FORMAT_FLOAT64)) {
        std::fprintf(stderr, "cannot create %s\n", options.samplesPath);
        return 2;
    }
    if (options.openFirst) std::printf("open_first %d\n", OpenSerialPort(settings.portName));
    RunOnce(options, "", options.samplesPath != nullptr ? &writer : nullptr);
    writer.CloseFile();
    if (options.relaunch) RunOnce(options, "again_", nullptr);
    std::printf("chunk_after %d\n", acquisitionState.chunkSize.load());
    return 0;
}
