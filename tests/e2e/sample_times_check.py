#!/usr/bin/env python3
"""sample_times_check.py TIMES FIRST_REPORT FIRST_FRAMES [SECOND_REPORT]: holds the sample times
velmar gave against the simulators' own schedules, and prints the errors it found.

TIMES holds velmar's lines "latest sample N at 2026-12-17T20:31:05.123Z +/- 1.4 ms" (with
/dec=1 sample N is frame N). A report holds "frame0_utc_ns T" and "frame_rate R": frame k of
that simulator was due at T + k / R. The first simulator's frames are samples 0 to
FIRST_FRAMES - 1, the second's follow. The times are cut to the millisecond: each is taken
as the middle of its millisecond.

Limits: from 1 s after a line's first frame (once a few reads are in) within 20 ms until its
60th second, and within 2 ms from then on; a line that came back: within 20 ms from its 10th
second on. Exit status 1 when a time breaks them.
"""
import datetime
import re
import sys

LINE = re.compile(r"latest sample (\d+) at (\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z \+/- ([0-9.]+) ms")


def schedule(path):
    values = dict(line.split() for line in open(path) if line.strip())
    return int(values["frame0_utc_ns"]), float(values["frame_rate"])


def utc_ns(match):
    y, mo, d, h, mi, s, ms = (int(match.group(i)) for i in range(2, 9))
    stamp = datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone.utc)
    return int(stamp.timestamp()) * 10**9 + ms * 10**6 + 500_000


def main():
    times, first_report, first_frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
    lines = [schedule(first_report)]
    if len(sys.argv) > 4:
        lines.append(schedule(sys.argv[4]))
    worst = {}
    uncovered = 0
    failures = 0
    seen = 0
    for text in open(times):
        match = LINE.search(text)
        if not match:
            continue
        seen += 1
        sample = int(match.group(1))
        line = 0 if sample < first_frames else 1
        if line >= len(lines):
            continue
        frame = sample if line == 0 else sample - first_frames
        frame0, rate = lines[line]
        due = frame0 + round(frame * 1e9 / rate)
        error_ms = (utc_ns(match) - due) / 1e6
        stated_ms = float(match.group(9))
        age = frame / rate
        if line == 0:
            phase = "first second" if age < 1 else ("first minute" if age < 60 else "after a minute")
            limit = None if age < 1 else (20.0 if age < 60 else 2.0)
        else:
            phase = "back, first 10 s" if age < 10 else "back, after 10 s"
            limit = None if age < 10 else 20.0
        key = phase
        worst[key] = max(worst.get(key, 0.0), abs(error_ms))
        # The printed uncertainty is rounded up, the time is cut to the millisecond.
        if abs(error_ms) > stated_ms + 0.5:
            uncovered += 1
        if limit is not None and abs(error_ms) > limit:
            failures += 1
            print(f"sample {sample} ({phase}, {age:.1f} s into its line): {error_ms:+.3f} ms, limit {limit} ms")
    for phase, value in worst.items():
        print(f"{phase}: worst error {value:.3f} ms")
    print(f"{seen} times read, {uncovered} with an error beyond their stated uncertainty")
    if seen == 0:
        print("no sample time found")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
