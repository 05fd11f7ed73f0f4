#pragma once

#include <cstdint>

#include "platform/clock_reading.h"

// The parts of the reader thread that do not depend on how a platform reads its port: every
// platform's reader delivers, pauses and reopens the same way.

// One pass of the reader waits at most this long, so that a stop is seen within a pass.
inline constexpr int32_t kReaderPassMs = 50;
// A pass of the reader that comes this much later than its wait allows means velmar itself did
// not run (the machine stalled): the sample clock is told, so that the burst that follows is
// dated on the line's schedule.
inline constexpr int64_t kReaderStallNs = 1'000'000'000;
// The Linux reader thread's name, as the system shows it.
inline constexpr const char* kReaderThreadName = "velmar-reader";
// A port that has gone (or was missing at the launch) is tried again this often.
inline constexpr int32_t kReopenIntervalMs = 1000;
// Reads that fail this many times in a row mean the device has gone.
inline constexpr int kFailedReadsBeforeReopen = 3;

// The reader's first step: a chunk size above what the decoder's staging takes at once
// (4096 components) is lowered to it.
void LimitChunkSize();

// Counts the bytes read and decodes them, every byte in order, in steps the ring can take
// (serial/ring_room.h); then notes the frames so far for the sample clock, at the clocks' reading
// of the read (`backlogRead`: the read emptied the line's backlog after a stall). Nothing once
// the reader has been shut out of the decoder.
void DeliverBytesReadAt(const uint8_t* bytes, uint32_t count, const ClockReading& at, bool backlogRead);

// The decoder, and through it the buffer, belong to the reader while it runs and to the
// window thread once it has stopped, which then enters the staged frames and writes the last
// file. A reader that does not end when asked (blocked for seconds in the open of a port, as a
// Bluetooth port's open can block) is shut out of them instead, unless it is inside them just
// then: only there would its end by force, or its going on, spoil what the window thread does.
//
// The reader takes the decoder before every use and gives it back after; false once it has
// been shut out (it then leaves the decoder alone and ends).
bool EnterDecoder();
void LeaveDecoder();
// The stop, for a reader that has not ended in time: true when the reader is outside the
// decoder and now can never enter it again.
bool ShutReaderOutOfDecoder();

// How the reader thread opens the port again after it went missing: OpenSerialPort, which a
// test replaces with an open that blocks.
extern int32_t (*reopenSerialPort)(const char* portName);

// The port's state as the panel and the information box show it.
void NotePortOpened();
void NotePortFailed(int32_t systemError);
void NotePortClosed();

// Reads that fail in a row. A line that has failed fails the next read at once: the reader
// pauses for one pass instead of spinning on it (or reads again only at the next cycle), and
// once the failures keep coming the port is closed and opened again.
class FailedReads {
public:
    // Notes a failed read (with the system's error number); true when the port should now be
    // closed and opened again.
    bool Count(int32_t systemError);
    // As Count, and pauses one pass.
    bool CountAndPause(int32_t systemError);
    void Clear() { count = 0; }

private:
    int count = 0;
};

// The first steps of every platform's launch: a fresh decoder and ring (PrepareAcquisition),
// the port name this acquisition keeps, the port opened with `openPort` (its result is
// returned), and the counters of a new reader.
int32_t BeginLaunch(int32_t (*openPort)(const char* portName));

// Tries `openPort` on the launched port about once a second, waiting with `waitUnlessStopped`
// (false once a stop is requested), until it opens (true) or a stop is requested (false). The
// return of a port that had been open is counted. Leaves the decoder alone.
bool WaitForPortBack(int32_t (*openPort)(const char* portName), bool (*waitUnlessStopped)(int32_t milliseconds));

// WaitForPortBack with a sleep in passes; then the decoder waits for the next sync byte, so that
// no frame mixes bytes of two connections; samples it has already staged are kept. False also
// when the reader has been shut out of the decoder meanwhile.
bool OpenAgainWhenBack(int32_t (*openPort)(const char* portName));
