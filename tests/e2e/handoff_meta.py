#!/usr/bin/env python3
"""handoff_meta.py: a consumer of the hand-off with its metadata files (/meta=1), and the check
of what it took.

  take DATA META OUTDIR STOPFILE
      Polls for DATA; each time it is there, its metadata file META must be there already (it is
      handed over just before): both are moved into OUTDIR as NNNN.sigmf-meta and NNNN.dat, the
      metadata first. A data file found without its metadata is noted in OUTDIR/missing. Ends
      once STOPFILE exists and DATA is gone.

  check OUTDIR SENT REPORT LEFTOVER
      Every data file has its metadata; the first sample's number (core:global_index) of each
      file is the sum of the samples of the files before; its time (core:datetime) follows the
      previous file's by samples / rate within the two stated uncertainties, and the simulator's
      schedule (REPORT) within 20 ms beyond them; the data read by numpy by the metadata's
      datatype, then the temporary file LEFTOVER that was never handed over, are the frames of
      SENT (the simulator's copy of what it sent) as the program scales them (v x 8).

  recovered META DATA SENT REPORT
      The temporary file a killed velmar left (/dec=1), handed over at the next start as DATA
      with its metadata META: one capture, no annotation, the dataset "audio.dat"; numpy reading
      DATA by the metadata's datatype gets the frames of SENT from core:global_index on (the
      killed run's sample n is the simulator's frame n), as many as the file holds; its
      core:datetime is that frame's time by the simulator's schedule within the stated
      uncertainty + 20 ms.

  break OUTDIR FIRST_FRAMES REPORT
      The port went away once and a second line (its schedule in REPORT) came back after
      FIRST_FRAMES frames of the first (/dec=1): exactly one file spans the gap, with two
      captures and a "port_away" annotation at the second, which loses at least the 2 s the
      line was away; the second capture is dated by the second line's schedule within its
      uncertainty + 20 ms. Every other file has one capture.

  faults OUTDIR CLEAN EVERY REPORT
      The line dropped a byte of every EVERY-th frame and added stray bytes (/dec=1): the
      annotations of the files handed over are all "bytes_skipped" and lose one sample for each
      frame spoilt among the frames they span; put back where the annotations say, the gaps make
      the samples handed over the frames of CLEAN (the same signal sent without faults), sample
      for sample, but for at most one sample beside each gap (a frame short of a byte takes the
      next frame's sync for its last byte); each capture is dated by the simulator's schedule
      (REPORT) for the frame its first sample stands for, within its uncertainty + 20 ms.
"""

import datetime
import json
import os
import sys
import time

import numpy

DTYPES = {"ru8": numpy.uint8, "ri16_le": "<i2", "rf32_le": "<f4", "rf64_le": "<f8"}


def take(data, meta, outdir, stopfile):
    os.makedirs(outdir, exist_ok=True)
    taken = 0
    while True:
        if os.path.exists(data):
            stem = os.path.join(outdir, f"{taken:04d}")
            if os.path.exists(meta):
                os.rename(meta, stem + ".sigmf-meta")
            else:
                with open(os.path.join(outdir, "missing"), "a") as f:
                    f.write(f"{taken}\n")
            os.rename(data, stem + ".dat")
            taken += 1
            continue
        if os.path.exists(stopfile):
            print(f"taken {taken}")
            return 0
        time.sleep(0.01)


def seconds_of(text):
    moment = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp()


def check(outdir, sent, report, leftover):
    problems = []
    if os.path.exists(os.path.join(outdir, "missing")):
        problems.append("data files without metadata: " + " ".join(open(os.path.join(outdir, "missing")).read().split()))
    stems = sorted(name[:-4] for name in os.listdir(outdir) if name.endswith(".dat"))
    schedule = dict(line.split() for line in open(report) if line.strip())
    frame0 = int(schedule["frame0_utc_ns"]) / 1e9
    real_rate = float(schedule["frame_rate"])

    values = []
    expected_index = 0
    previous = None
    worst_schedule = 0.0
    for stem in stems:
        meta = json.load(open(os.path.join(outdir, stem + ".sigmf-meta")))
        glob = meta["global"]
        capture = meta["captures"]
        if glob.get("core:dataset") != "audio.dat":
            problems.append(f"{stem}: core:dataset {glob.get('core:dataset')!r}")
        if len(capture) != 1 or meta["annotations"]:
            problems.append(f"{stem}: {len(capture)} captures, {len(meta['annotations'])} annotations without a loss")
        datatype = glob["core:datatype"]
        samples = numpy.fromfile(os.path.join(outdir, stem + ".dat"), dtype=DTYPES[datatype])
        channels = glob["core:num_channels"]
        count = len(samples) // channels
        values.append(samples)
        first = capture[0]
        if first["core:global_index"] != expected_index:
            problems.append(f"{stem}: global_index {first['core:global_index']}, expected {expected_index}")
        at = seconds_of(first["core:datetime"])
        uncertainty = first["velmar:datetime_uncertainty"]
        rate = glob["core:sample_rate"]
        if previous is not None:
            p_at, p_uncertainty, p_count = previous
            step = at - p_at
            if abs(step - p_count / rate) > uncertainty + p_uncertainty:
                problems.append(f"{stem}: {step:.6f} s after the file before, expected {p_count / rate:.6f} s "
                                f"within {uncertainty + p_uncertainty:.6f} s")
        # Nothing was lost at the start: sample n of the launch is frame n of the simulator.
        off = abs(at - (frame0 + first["core:global_index"] / real_rate))
        worst_schedule = max(worst_schedule, off)
        if off > uncertainty + 0.020:
            problems.append(f"{stem}: {off * 1000:.3f} ms from the simulator's schedule, stated +/- "
                            f"{uncertainty * 1000:.3f} ms")
        previous = (at, uncertainty, count)
        expected_index += count

    values.append(numpy.fromfile(leftover, dtype=values[0].dtype if values else "<f4"))
    delivered = numpy.concatenate(values) if values else numpy.array([])
    frames = numpy.fromfile(sent, dtype=numpy.uint8).reshape(-1, 4)
    channel1 = frames[:, 1].astype(int) + 256 * (frames[:, 3] & 0x0F)
    channel2 = frames[:, 2].astype(int) + 256 * (frames[:, 3] >> 4)
    expected = numpy.column_stack([channel1, channel2]).reshape(-1) * 8.0
    if len(delivered) != len(expected) or not numpy.array_equal(delivered.astype(float), expected):
        problems.append(f"{len(delivered)} values delivered, {len(expected)} sent; equal: "
                        f"{len(delivered) == len(expected) and numpy.array_equal(delivered.astype(float), expected)}")
    print(f"{len(stems)} files with metadata, {expected_index} samples handed over, {len(frames)} frames sent, "
          f"worst distance from the schedule {worst_schedule * 1000:.3f} ms")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def sent_values(sent):
    """The frames of SENT as the program scales them (v x 8), channel 1 then 2."""
    frames = numpy.fromfile(sent, dtype=numpy.uint8).reshape(-1, 4)
    channel1 = frames[:, 1].astype(int) + 256 * (frames[:, 3] & 0x0F)
    channel2 = frames[:, 2].astype(int) + 256 * (frames[:, 3] >> 4)
    return numpy.column_stack([channel1, channel2]) * 8.0


def check_recovered(meta_path, data_path, sent, report):
    problems = []
    schedule = dict(line.split() for line in open(report) if line.strip())
    frame0 = int(schedule["frame0_utc_ns"]) / 1e9
    real_rate = float(schedule["frame_rate"])
    meta = json.load(open(meta_path))
    glob = meta["global"]
    if glob.get("core:dataset") != "audio.dat":
        problems.append(f"core:dataset {glob.get('core:dataset')!r}")
    if len(meta["captures"]) != 1 or meta["annotations"]:
        problems.append(f"{len(meta['captures'])} captures, {len(meta['annotations'])} annotations")
    channels = glob["core:num_channels"]
    samples = numpy.fromfile(data_path, dtype=DTYPES[glob["core:datatype"]]).reshape(-1, channels)
    first = meta["captures"][0]
    index = first["core:global_index"]
    expected = sent_values(sent)[index:index + len(samples)]
    if len(samples) == 0 or not numpy.array_equal(samples.astype(float), expected):
        problems.append(f"{len(samples)} samples from {index} differ from the frames sent there")
    off = None
    if "core:datetime" not in first:
        problems.append("no core:datetime")
    else:
        off = abs(seconds_of(first["core:datetime"]) - (frame0 + index / real_rate))
        uncertainty = first["velmar:datetime_uncertainty"]
        if off > uncertainty + 0.020:
            problems.append(f"{off * 1000:.3f} ms from the simulator's schedule, stated +/- {uncertainty * 1000:.3f} ms")
    print(f"recovered: {glob['core:datatype']}, {len(samples)} samples from sample {index}, "
          f"{'undated' if off is None else f'{off * 1000:.3f} ms from the schedule'}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def check_break(outdir, first_frames, report):
    problems = []
    schedule = dict(line.split() for line in open(report) if line.strip())
    frame0 = int(schedule["frame0_utc_ns"]) / 1e9
    real_rate = float(schedule["frame_rate"])
    spanning = []
    for stem in sorted(name[:-11] for name in os.listdir(outdir) if name.endswith(".sigmf-meta")):
        meta = json.load(open(os.path.join(outdir, stem + ".sigmf-meta")))
        if len(meta["captures"]) > 1 or meta["annotations"]:
            spanning.append((stem, meta))
    if len(spanning) != 1:
        problems.append(f"{len(spanning)} files with more than one capture, 1 expected")
    for stem, meta in spanning:
        captures, annotations = meta["captures"], meta["annotations"]
        if len(captures) != 2 or len(annotations) != 1:
            problems.append(f"{stem}: {len(captures)} captures and {len(annotations)} annotations, 2 and 1 expected")
            continue
        second, loss = captures[1], annotations[0]
        if loss["core:sample_start"] != second["core:sample_start"] or loss["velmar:loss_cause"] != "port_away":
            problems.append(f"{stem}: annotation {loss} does not mark the second capture as a port away")
        if loss["velmar:lost_samples"] < 2 * meta["global"]["core:sample_rate"]:
            problems.append(f"{stem}: {loss['velmar:lost_samples']} samples lost, the line was away 2 s at least")
        frame = second["core:global_index"] - int(first_frames)
        at = seconds_of(second["core:datetime"])
        uncertainty = second["velmar:datetime_uncertainty"]
        off = abs(at - (frame0 + frame / real_rate))
        print(f"{stem}: second capture at sample {second['core:sample_start']}, frame {frame} of the second line, "
              f"{off * 1000:.3f} ms from its schedule (+/- {uncertainty * 1000:.3f} ms stated), "
              f"{loss['velmar:lost_samples']} samples lost")
        if frame < 0 or off > uncertainty + 0.020:
            problems.append(f"{stem}: the second capture is {off * 1000:.3f} ms from the second line's schedule")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def check_faults(outdir, clean, every, report):
    problems = []
    captures = []  # (index among the samples handed over, datetime, uncertainty)
    positions = []  # for each delivered sample, the frame of the line it stands for, from the first
    delivered = []
    next_position = 0
    gaps = 0
    lost_total = 0
    for stem in sorted(name[:-4] for name in os.listdir(outdir) if name.endswith(".dat")):
        meta = json.load(open(os.path.join(outdir, stem + ".sigmf-meta")))
        samples = numpy.fromfile(os.path.join(outdir, stem + ".dat"), dtype=DTYPES[meta["global"]["core:datatype"]])
        count = len(samples) // 2
        lost_before = numpy.zeros(count, dtype=numpy.int64)
        for note in meta["annotations"]:
            if note["velmar:loss_cause"] != "bytes_skipped":
                problems.append(f"{stem}: a loss of cause {note['velmar:loss_cause']}")
            lost_before[note["core:sample_start"]:] += note["velmar:lost_samples"]
            lost_total += note["velmar:lost_samples"]
            gaps += 1
        for capture in meta["captures"]:
            captures.append((sum(len(d) for d in delivered) + capture["core:sample_start"],
                             seconds_of(capture["core:datetime"]), capture["velmar:datetime_uncertainty"]))
        positions.append(next_position + numpy.arange(count) + lost_before)
        if count:
            next_position = int(positions[-1][-1]) + 1
        delivered.append(samples.reshape(-1, 2))
    if not delivered:
        print("no file was handed over")
        return 1
    delivered = numpy.concatenate(delivered).astype(int)
    positions = numpy.concatenate(positions)

    frames = numpy.fromfile(clean, dtype=numpy.uint8).reshape(-1, 4)
    expected = numpy.column_stack([frames[:, 1].astype(int) + 256 * (frames[:, 3] & 0x0F),
                                   frames[:, 2].astype(int) + 256 * (frames[:, 3] >> 4)]) * 8
    # The first lock: the first frame whose next eight agree.
    start = next((s for s in range(64) if numpy.array_equal(expected[s:s + 8], delivered[:8])), None)
    if start is None:
        problems.append("the first samples delivered are none of the first frames sent")
        start = 0
    frame_of = positions + start
    inside = frame_of < len(expected)
    differing = int(numpy.count_nonzero(numpy.any(expected[frame_of[inside]] != delivered[inside], axis=1)))
    # The simulator spoils frames EVERY - 1, 2 EVERY - 1, ... (counted from 0).
    spoilt = sum(1 for frame in range(start, int(frame_of[-1]) + 1) if (frame + 1) % int(every) == 0)
    if lost_total != spoilt:
        problems.append(f"the annotations lose {lost_total} samples, the line spoilt {spoilt} frames")
    if differing > spoilt or not inside.all():
        problems.append(f"{differing} samples differ from the frames sent where the annotations place them")
    schedule = dict(line.split() for line in open(report) if line.strip())
    frame0 = int(schedule["frame0_utc_ns"]) / 1e9
    real_rate = float(schedule["frame_rate"])
    worst = 0.0
    for index, at, uncertainty in captures:
        off = abs(at - (frame0 + int(frame_of[index]) / real_rate))
        worst = max(worst, off)
        if off > uncertainty + 0.020:
            problems.append(f"the capture at sample {index} is {off * 1000:.3f} ms from the schedule, "
                            f"stated +/- {uncertainty * 1000:.3f} ms")
    print(f"{len(delivered)} samples, {gaps} gaps annotated losing {lost_total} samples (the line spoilt {spoilt} "
          f"frames), {differing} samples beside a gap differ, first lock at frame {start}, captures within "
          f"{worst * 1000:.3f} ms of the schedule")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "take":
        sys.exit(take(*sys.argv[2:6]))
    if sys.argv[1] == "faults":
        sys.exit(check_faults(*sys.argv[2:6]))
    if sys.argv[1] == "recovered":
        sys.exit(check_recovered(*sys.argv[2:6]))
    if sys.argv[1] == "break":
        sys.exit(check_break(*sys.argv[2:5]))
    sys.exit(check(*sys.argv[2:6]))
