#!/usr/bin/env python3
"""event_log_check.py LOG FIRST LAST PATTERN...: checks an event log of one run.

Every line begins with an ISO 8601 local time with milliseconds and its offset from UTC
(2026-12-17T12:34:56.789+01:00), then a blank and the event. The times never go back, and all
lie between FIRST and LAST (seconds since the epoch, the run's wall-clock span as the test
script took it). Each PATTERN (a regular expression) matches a line, and they match in the order
given. Prints the lines matched; ends with status 1 and the reason on failure."""
import re
import sys
from datetime import datetime

STAMP = re.compile(r"^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2}) (.*)$")


def fail(reason):
    print(f"event log: {reason}")
    sys.exit(1)


def main():
    path, first, last = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    patterns = [re.compile(p) for p in sys.argv[4:]]
    with open(path, encoding="utf-8", newline="\n") as log:
        lines = log.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        fail("empty")
    events = []
    previous = None
    for number, line in enumerate(lines, 1):
        match = STAMP.match(line)
        if not match:
            fail(f"line {number} has no time stamp: {line!r}")
        when = datetime.fromisoformat(match.group(1)).timestamp()
        if previous is not None and when < previous:
            fail(f"line {number} goes back in time: {line!r}")
        # The script's own clock reads whole seconds.
        if not first - 1 <= when <= last + 1:
            fail(f"line {number} lies outside the run ({first:.0f} to {last:.0f}): {line!r}")
        previous = when
        events.append(match.group(2))
    at = 0
    for pattern in patterns:
        while at < len(events) and not pattern.search(events[at]):
            at += 1
        if at == len(events):
            fail(f"no line matches {pattern.pattern!r} after the ones before it; the events: {events}")
        print(f"{lines[at]}")
        at += 1


main()
