#!/usr/bin/env python3
"""fault_random_line.py LINK COPY SECONDS SEED

A serial line that carries nothing but random bytes: makes a pty with its slave linked at
LINK, waits until the program has set the line to 115200 baud, then sends SECONDS of seeded
random bytes at the rate of the frame stream (10000 bytes/s), records them in COPY, and
hangs up (closes the pty, removes the link).
"""
import os
import random
import sys
import termios
import time

BYTES_PER_SECOND = 10000
SETTLE_SECONDS = 0.25


def wait_for_line_speed(slave, timeout):
    deadline = time.monotonic() + timeout
    since = None
    while time.monotonic() < deadline:
        fast = termios.tcgetattr(slave)[4] == termios.B115200
        if not fast:
            since = None
        elif since is None:
            since = time.monotonic()
        elif time.monotonic() - since >= SETTLE_SECONDS:
            return True
        time.sleep(0.005)
    return False


def main():
    link, copy_path, seconds, seed = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), link)
    try:
        if not wait_for_line_speed(slave, 45):
            print("the line speed never turned to 115200", file=sys.stderr)
            return 3
        generator = random.Random(seed)
        sent = 0
        start = time.monotonic()
        with open(copy_path, 'wb') as copy:
            while time.monotonic() - start < seconds:
                due = int((time.monotonic() - start) * BYTES_PER_SECOND) - sent
                if due > 0:
                    chunk = bytes(generator.randrange(256) for _ in range(due))
                    os.write(master, chunk)
                    copy.write(chunk)
                    sent += due
                time.sleep(0.002)
        print(f"random bytes {sent}", file=sys.stderr)
    finally:
        os.unlink(link)
        os.close(master)
        os.close(slave)
    return 0


if __name__ == '__main__':
    sys.exit(main())
