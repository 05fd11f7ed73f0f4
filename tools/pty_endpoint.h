#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

// The master side of a new pseudo-terminal whose slave side a program opens as its serial
// port. The slave is kept open here too, so its line settings can be watched and writes
// never fail for want of a reader.
class PtyEndpoint {
public:
    PtyEndpoint() = default;
    ~PtyEndpoint();

    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    // Creates the pty in raw mode; with a non-empty `linkPath` also a symlink to its slave
    // (replacing an older link there). False with a message in `error` on failure.
    bool Open(const std::string& linkPath, std::string& error);

    const std::string& SlavePath() const { return slavePath; }

    // Waits until the slave's input speed is 115200 baud and its settings have settled (the
    // program has configured the port), `stop` is set, or `timeoutSeconds` pass. True when
    // the configured line was seen.
    bool WaitForLineSpeed(double timeoutSeconds, const std::atomic<bool>& stop);

    // Writes all bytes unless `stop` is set or the line stays blocked for `stallSeconds`.
    // Bytes that come back from the slave side are read and dropped so they cannot fill up.
    bool WriteAll(const uint8_t* bytes, size_t count, double stallSeconds, const std::atomic<bool>& stop);
    // Writes what the pty takes now, without waiting: the bytes written, or -1 on a failure.
    ssize_t WriteWhatFits(const uint8_t* bytes, size_t count);

    // Closes both sides (the slave's reader sees a hang-up) and removes the symlink.
    void Close();

private:
    void DrainEcho();

    int masterFd = -1;
    int slaveFd = -1;
    std::string slavePath;
    std::string linkPath;
};
