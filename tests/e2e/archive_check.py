#!/usr/bin/env python3
"""archive_check.py: the check of an archive folder (/archive=DIR) against what was sent.

  check DIR SENT REPORT ROTATE [FIRST_ONLY]
      Every recording (velmar-YYYYMMDDTHHMMSSZ.sigmf-meta beside .sigmf-data) is closed (no
      velmar:recording_open), has one capture and no annotation (nothing was lost); its name is
      the UTC second of its first sample (core:datetime); the recordings follow one another
      without a gap: each one's core:global_index is the previous one's plus its samples, and its
      time the previous one's plus samples / rate, within the two stated uncertainties; each
      recording after the first begins at a multiple of ROTATE seconds (its first sample within
      one sample period + its uncertainty after it) and each one's last sample lies before the
      next multiple; the first sample is dated by the simulator's schedule (REPORT) within its
      uncertainty + 20 ms. The data, read by numpy by the metadata's datatype, are the frames of
      SENT (the simulator's copy of what it sent) as the program scales them (v x 8), from
      frame core:global_index of the first recording on. With FIRST_ONLY the data need only be
      a leading part of those frames (a run that ended by a kill).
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


def name_of(seconds):
    moment = datetime.datetime.fromtimestamp(int(seconds // 1), tz=datetime.timezone.utc)
    return moment.strftime("velmar-%Y%m%dT%H%M%SZ")


def sent_values(sent):
    frames = numpy.fromfile(sent, dtype=numpy.uint8).reshape(-1, 4)
    channel1 = frames[:, 1].astype(int) + 256 * (frames[:, 3] & 0x0F)
    channel2 = frames[:, 2].astype(int) + 256 * (frames[:, 3] >> 4)
    return numpy.column_stack([channel1, channel2]).reshape(-1) * 8.0


def check(folder, sent, report, rotate, leading_part):
    problems = []
    stems = sorted(name[: -len(".sigmf-meta")] for name in os.listdir(folder) if name.endswith(".sigmf-meta"))
    if not stems:
        print("no recording")
        return 1
    schedule = dict(line.split() for line in open(report) if line.strip())
    frame0 = int(schedule["frame0_utc_ns"]) / 1e9
    real_rate = float(schedule["frame_rate"])
    values = []
    previous = None
    first_index = None
    total = 0
    for stem in stems:
        meta = json.load(open(os.path.join(folder, stem + ".sigmf-meta")))
        glob, captures = meta["global"], meta["captures"]
        if glob.get("velmar:recording_open"):
            problems.append(f"{stem}: still marked open")
        if len(captures) != 1 or meta["annotations"]:
            problems.append(f"{stem}: {len(captures)} captures, {len(meta['annotations'])} annotations without a loss")
        data = numpy.fromfile(os.path.join(folder, stem + ".sigmf-data"), dtype=DTYPES[glob["core:datatype"]])
        channels = glob["core:num_channels"]
        if len(data) % channels:
            problems.append(f"{stem}: a partial sample at the end")
        count = len(data) // channels
        values.append(data[: count * channels])
        rate = glob["core:sample_rate"]
        first = captures[0]
        at = seconds_of(first["core:datetime"])
        uncertainty = first["velmar:datetime_uncertainty"]
        if name_of(at) != stem:
            problems.append(f"{stem}: its first sample was taken at {first['core:datetime']}")
        index = first["core:global_index"]
        if previous is None:
            first_index = index
            off = abs(at - (frame0 + index / real_rate))
            if off > uncertainty + 0.020:
                problems.append(f"{stem}: {off * 1000:.3f} ms from the simulator's schedule")
        else:
            p_at, p_uncertainty, p_count, p_index = previous
            if index != p_index + p_count:
                problems.append(f"{stem}: global_index {index}, expected {p_index + p_count}")
            if abs(at - p_at - p_count / rate) > uncertainty + p_uncertainty:
                problems.append(f"{stem}: {at - p_at:.6f} s after the recording before, expected {p_count / rate:.6f} s")
            boundary = (at + uncertainty) // rotate * rotate
            if not (-uncertainty <= at - boundary <= 1 / rate + uncertainty):
                problems.append(f"{stem}: begins {at - boundary:.6f} s after a boundary of {rotate} s")
        last = at + (count - 1) / rate
        if last >= ((at + uncertainty) // rotate + 1) * rotate + uncertainty:
            problems.append(f"{stem}: its last sample at {last:.6f} lies past the boundary")
        previous = (at, uncertainty, count, index)
        total += count

    archived = numpy.concatenate(values).astype(float)
    expected = sent_values(sent)[first_index * 2 :]
    if leading_part:
        expected = expected[: len(archived)]
    if len(archived) != len(expected) or not numpy.array_equal(archived, expected):
        same = len(archived) == len(expected)
        problems.append(f"{len(archived)} values archived, {len(expected)} expected; equal: "
                        f"{same and numpy.array_equal(archived, expected)}")
    print(f"{len(stems)} recordings, {total} samples from sample {first_index}, {len(sent_values(sent)) // 2} frames sent")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) >= 6 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), len(sys.argv) > 6))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
