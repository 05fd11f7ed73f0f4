#!/usr/bin/env python3
"""recording_check.py FOLDER SENT SCHEDULE DROPS: the archive of a run at /dec=1, held against
what the frame simulator really sent, not against our decoder.

  FOLDER    the archive folder (velmar-*.sigmf-meta beside .sigmf-data)
  SENT      the simulator's copy of every byte the pty took (--copy)
  SCHEDULE  its schedule (--report): frame k of the schedule was taken at frame0 + k / rate
  DROPS     its report of the frames the line dropped (--never-block), or - when it never did

The recordings, in order, hold a run of the frames sent (found by their values; every sample
after the first follows on, across recordings, but where an annotation of the sink's own loss
says that samples are missing: exactly those are). Each is closed. Each capture's time is that
of its first sample's frame by the schedule within the capture's stated uncertainty (at a drop
of the line, of the sample TOLERANCE after it). The
annotations of the line's losses are exactly the drops the line made after the first sample,
each with the cause "line_overrun", placed and counted to within TOLERANCE frames (an
environment variable, default 2); a loss the line did not make is never put on the line.
With BOOKS (an environment variable naming the metrics file velmar wrote as it ended), the
archive's books are held against the archive: the samples written are those in the recordings,
the samples lost those its annotations of its own losses count, and together they are all the
samples made. Prints what it found; exits 1 with the problems.
"""

import datetime
import json
import os
import sys

import numpy

DTYPES = {"ru8": numpy.uint8, "ri16_le": "<i2", "rf32_le": "<f4", "rf64_le": "<f8"}


def seconds_of(text):
    moment = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp()


def sent_frames(path):
    frames = numpy.fromfile(path, dtype=numpy.uint8).reshape(-1, 4)
    channel1 = frames[:, 1].astype(int) + 256 * (frames[:, 3] & 0x0F)
    channel2 = frames[:, 2].astype(int) + 256 * (frames[:, 3] >> 4)
    return numpy.column_stack([channel1, channel2]) * 8.0


def drop_runs(path):
    """(schedule index of the first frame dropped, count), in order."""
    if path == "-":
        return []
    return [(int(f[1]), int(f[2])) for f in (line.split() for line in open(path)) if f and f[0] == "dropped"]


# Losses of the line: the frames never reached the pty's copy. Any other cause is the sink's own.
LINE_CAUSES = {"line_overrun", "bytes_skipped", "port_away", "silent_line"}


def schedule_index(copy_index, drops):
    """The schedule's number of the frame at copy_index of the copy."""
    index = copy_index
    for first, count in drops:
        if first <= index:
            index += count
    return index


def find_start(sent, head):
    matches = numpy.where((sent[:, 0] == head[0, 0]) & (sent[:, 1] == head[0, 1]))[0]
    for at in matches:
        if at + len(head) <= len(sent) and numpy.array_equal(sent[at : at + len(head)], head):
            return int(at)
    return None


def metric(path, name):
    """A counter of the metrics file, its causes added up; None when it is not there."""
    values = [float(line.split()[-1]) for line in open(path)
              if line.startswith(name + "{") or line.startswith(name + " ")]
    return int(sum(values)) if values else None


def check_books(path, recorded, annotated_lost):
    made = metric(path, "velmar_samples_made_total")
    written = metric(path, "velmar_archive_samples_written_total")
    lost = metric(path, "velmar_archive_samples_lost_total") or 0
    print(f"books made {made} archive written {written} lost {lost}")
    problems = []
    if written != recorded:
        problems.append(f"the books say {written} samples written, the recordings hold {recorded}")
    if lost != annotated_lost:
        problems.append(f"the books say {lost} samples lost, the annotations {annotated_lost}")
    if made != (written or 0) + lost:
        problems.append(f"the books do not close: {made} made, {written} written, {lost} lost")
    return problems


def main(folder, sent_path, schedule_path, drops_path):
    tolerance = int(os.environ.get("TOLERANCE", "2"))
    problems = []
    schedule = dict(line.split() for line in open(schedule_path) if line.strip())
    frame0 = int(schedule["frame0_utc_ns"]) / 1e9
    rate = float(schedule["frame_rate"])
    sent = sent_frames(sent_path)
    drops = drop_runs(drops_path)
    stems = sorted(n[: -len(".sigmf-meta")] for n in os.listdir(folder) if n.endswith(".sigmf-meta"))
    if not stems:
        print("no recording")
        return 1
    data = []
    captures = []
    annotations = []
    offset = 0
    for stem in stems:
        meta = json.load(open(os.path.join(folder, stem + ".sigmf-meta")))
        glob = meta["global"]
        if glob.get("velmar:recording_open"):
            problems.append(f"{stem}: still marked open")
        values = numpy.fromfile(os.path.join(folder, stem + ".sigmf-data"), dtype=DTYPES[glob["core:datatype"]])
        values = values[: len(values) // 2 * 2].reshape(-1, 2).astype(float)
        data.append(values)
        for capture in meta["captures"]:
            captures.append((offset + capture["core:sample_start"], capture))
        for note in meta["annotations"]:
            annotations.append((offset + note["core:sample_start"], note))
        offset += len(values)
    data = numpy.concatenate(data)
    start = find_start(sent, data[:16])
    if start is None:
        print("the recordings' first samples are nowhere in what was sent")
        return 1
    # The frame of the copy each sample holds: the next one, but past a loss of the sink's own.
    sink_losses = {}
    for sample, note in annotations:
        if note.get("velmar:loss_cause") not in LINE_CAUSES:
            sink_losses[sample] = sink_losses.get(sample, 0) + note.get("velmar:lost_samples", 0)
    skipped = numpy.zeros(len(data), dtype=int)
    for sample, lost in sink_losses.items():
        skipped[sample:] += lost
    copy_index = start + numpy.arange(len(data)) + skipped
    held = int(numpy.searchsorted(copy_index, len(sent)))
    if held < len(data):
        problems.append(f"{len(data) - held} samples beyond what was sent")
    mismatch = numpy.where(numpy.any(data[:held] != sent[copy_index[:held]], axis=1))[0]
    if len(mismatch):
        problems.append(f"{len(mismatch)} samples differ from the frames sent, the first at sample {mismatch[0]}")
    print(f"recordings {len(stems)} samples {len(data)} first_sent_frame {start} sink_losses {sink_losses}")

    # A capture that begins at a drop of the line is held against the sample TOLERANCE after it:
    # the samples between may stand on either side of where the line really dropped.
    line_drops_at = {s for s, n in annotations if n.get("velmar:loss_cause") in LINE_CAUSES}
    for sample, capture in captures:
        if "core:datetime" not in capture:
            problems.append(f"capture at sample {sample} has no time")
            continue
        beyond = min(tolerance, len(data) - 1 - sample) if sample in line_drops_at else 0
        taken = frame0 + schedule_index(int(copy_index[sample + beyond]), drops) / rate
        error = seconds_of(capture["core:datetime"]) + beyond / rate - taken
        stated = capture.get("velmar:datetime_uncertainty", 0.0)
        print(f"capture {sample} error_ms {error * 1e3:.3f} stated_ms {stated * 1e3:.3f}")
        if abs(error) > stated + 1e-6:
            problems.append(f"capture at sample {sample}: {error * 1e3:.3f} ms off, stated {stated * 1e3:.3f} ms")

    # The drops after the first sample, where they fall among the samples recorded.
    expected = []
    dropped_before = 0
    for first, count in drops:
        at = int(numpy.searchsorted(copy_index, first - dropped_before))
        dropped_before += count
        if 0 < at < len(data):
            expected.append((at, count))
    found = [(s, n.get("velmar:lost_samples", 0), n.get("velmar:loss_cause")) for s, n in annotations
             if n.get("velmar:loss_cause") in LINE_CAUSES]
    print(f"drops {expected} annotations {found}")
    if len(found) != len(expected):
        problems.append(f"{len(found)} losses annotated for {len(expected)} drops of the line")
    for (at, count), (sample, annotated, cause) in zip(expected, found):
        if cause != "line_overrun" or abs(sample - at) > tolerance or abs(annotated - count) > tolerance:
            problems.append(f"drop of {count} at {at} annotated as {annotated} at {sample} ({cause})")
    if os.environ.get("BOOKS"):
        problems += check_books(os.environ["BOOKS"], len(data), sum(sink_losses.values()))
    for problem in problems:
        print("problem:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
