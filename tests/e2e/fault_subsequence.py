#!/usr/bin/env python3
"""fault_subsequence.py REFERENCE CAPTURE SAMPLE_BYTES

Checks that CAPTURE (the bytes a consumer collected) is REFERENCE (what replay computes
from the bytes sent) with whole stretches left out: an exact, ordered subsequence made of
contiguous runs of whole samples. Prints one line per run, "run REF_START SAMPLES", then
"gaps N" (stretches skipped before or between the runs), "captured_samples N",
"reference_samples N" and "end REF_END", all in samples. Exit 1 when the capture is not
such a subsequence.
"""
import sys

# A run is located again after a gap by this many samples: long enough to be unique in a
# signal with noise in it.
ANCHOR_SAMPLES = 64


def common_prefix_length(a, a_start, b, b_start, unit):
    """Whole units from the starts on that are equal in both byte strings."""
    limit = min(len(a) - a_start, len(b) - b_start) // unit * unit
    done = 0
    step = 1 << 16
    while done < limit:
        size = min(step, limit - done)
        if a[a_start + done:a_start + done + size] == b[b_start + done:b_start + done + size]:
            done += size
        elif size == unit:
            break
        else:
            step = max(unit, size // 2 // unit * unit)
    return done


def find_aligned(haystack, needle, start, unit):
    at = haystack.find(needle, start)
    while at >= 0 and at % unit:
        at = haystack.find(needle, at + 1)
    return at


def main():
    reference = open(sys.argv[1], 'rb').read()
    capture = open(sys.argv[2], 'rb').read()
    unit = int(sys.argv[3])
    if len(capture) % unit:
        print(f"capture holds {len(capture)} bytes, not whole samples of {unit}")
        return 1
    ref_at = 0
    cap_at = 0
    gaps = 0
    while cap_at < len(capture):
        run = common_prefix_length(capture, cap_at, reference, ref_at, unit)
        if run == 0:
            anchor = capture[cap_at:cap_at + ANCHOR_SAMPLES * unit]
            found = find_aligned(reference, anchor, ref_at + unit, unit)
            if found < 0:
                print(f"captured sample {cap_at // unit} is not in the reference after sample {ref_at // unit}")
                return 1
            gaps += 1
            ref_at = found
            continue
        print(f"run {ref_at // unit} {run // unit}")
        cap_at += run
        ref_at += run
    print(f"gaps {gaps}")
    print(f"captured_samples {len(capture) // unit}")
    print(f"reference_samples {len(reference) // unit}")
    print(f"end {ref_at // unit}")
    return 0


if __name__ == '__main__':
    sys.exit(main())
