#!/usr/bin/env python3
"""metrics_reader.py FILE STOP: reads FILE as a scraper would, every 10 ms, until the file STOP
exists. Every read must be a whole exposition text: line-ended, each metric's samples after its HELP
and TYPE lines, each value a number, the start time last (or the sample clock's pair after it).
Prints one line at the end: "reads N partial P versions V inodes I" (versions: distinct texts seen; inodes: distinct files
they came in), then each partial read; exits 1 when any read was partial."""
import os
import sys
import time


def whole(text):
    if not text.endswith("\n"):
        return False
    lines = text.split("\n")[:-1]
    if len(lines) == 0:
        return False
    # Each metric: its HELP and TYPE lines, then one sample or more (one per label set).
    i = 0
    while i < len(lines):
        if i + 2 >= len(lines) or not lines[i].startswith("# HELP "):
            return False
        name = lines[i].split(" ", 3)[2]
        if lines[i + 1] not in ("# TYPE " + name + " counter", "# TYPE " + name + " gauge"):
            return False
        i += 2
        samples = 0
        while i < len(lines) and not lines[i].startswith("#"):
            if lines[i].split("{", 1)[0] != name:
                return False
            try:
                float(lines[i].rsplit(" ", 1)[1])
            except (IndexError, ValueError):
                return False
            samples += 1
            i += 1
        if samples == 0:
            return False
    # The sample clock's pair comes last once a sample has a time, the start time before.
    if any(line.startswith("velmar_latest_sample_timestamp_seconds{") for line in lines):
        return lines[-1].startswith("velmar_sample_time_uncertainty_seconds{")
    return lines[-1].startswith("velmar_start_time_seconds{")


def main():
    path, stop = sys.argv[1], sys.argv[2]
    reads = 0
    partial = []
    versions = set()
    inodes = set()
    while not os.path.exists(stop):
        try:
            with open(path, "rb") as f:
                inode = os.fstat(f.fileno()).st_ino
                text = f.read().decode("utf-8")
        except FileNotFoundError:
            time.sleep(0.01)
            continue
        reads += 1
        if whole(text):
            versions.add(text)
            inodes.add(inode)
        else:
            partial.append(text)
        time.sleep(0.01)
    print("reads %d partial %d versions %d inodes %d" % (reads, len(partial), len(versions), len(inodes)))
    for text in partial:
        print("partial read: %r" % text)
    return 1 if partial else 0


sys.exit(main())
