#pragma once

#include <cstdint>

// The archive that "/archive=DIR" asks for, as both programs keep it: on the cycle's thread, a
// cursor of its own (ring_cursor.h) takes the decimated samples (a stalled or switched-off
// hand-off never holds it back), converts them to the /dt format with the gain the hand-off
// applies and I/Q as SigMF readers take them (iq_orientation.h), and hands them in blocks to
// the archive's writer thread (archive_writer.h); a slow or hung disk costs archived samples,
// each loss annotated, never a sample of the hand-off.
//
// Every sample the cursor passes is written, lost with its cause, or off (archiveLedger,
// sink_ledger.h): a lap of the ring is lost to what held the cursor (the writer's full queue,
// a sample clock that has not dated the samples yet), and the writer settles what it was
// given. While no folder is set the archive is off: its cursor only follows what the ring
// overwrites, and those samples count as off.
//
// Recordings begin at UTC boundaries of /rotate seconds by the samples' own times, and when the
// archive is switched on, with the oldest sample the ring holds (once its time is known). Forwarded /archive, /rotate,
// /keep and /dt apply from the next recording on; a forwarded "/archive=" closes the archive
// at once.

// At start-up, after the options: nothing but the writer's thread, started on first use.
// Once per tick, running or stopped (the Run button stops the hand-off, not the archive).
void ServiceArchive();

// The archive's cursor into the ring (the next sample it takes); false while it is off.
bool ArchiveCursor(int64_t& next);

// At the end, once nothing enters the ring any more: the samples not yet taken are archived
// and the recording is closed. The writer is given kArchiveEndPatienceMs to take the last
// block and as long again to finish; a disk that hangs longer keeps them, and the program ends
// all the same.
inline constexpr int kArchiveEndPatienceMs = 3000;
void FinishArchive();

// The archive's books: every sample made is written, lost, off, queued for the writer, or
// waits ahead of the cursor or in the block being filled.
bool ArchiveBooksBalance();
