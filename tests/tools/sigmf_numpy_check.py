#!/usr/bin/env python3
"""sigmf_numpy_check.py META SAMPLES RATE START LEVEL1 LEVEL2 [FC]

Reads a SigMF recording as a consumer would, with json and numpy only (the datatype alone
says how the data are laid out), and checks it against what the frames sent stand for: SAMPLES
samples at RATE per second, the first taken at START (ISO 8601 UTC, or "none"), both channels
at a constant level (on the program's scale, the 12-bit value times 8). With FC, each channel
is mixed down to I/Q pairs around FC: a constant level x (0 Hz, -FC from the centre) becomes, as
SigMF reads I + jQ, x * e^(-j 2 pi FC t), so the pair keeps the magnitude x and turns by
-2 pi FC / RATE from one sample to the next (data marked velmar:spectrum_inverted are
conjugated first, as such a reader must). Exit status 1 with a line for each difference.
"""

import json
import math
import sys

import numpy as np

DTYPES = {"u8": "u1", "i16_le": "<i2", "f32_le": "<f4", "f64_le": "<f8"}
# How far a stored value may lie from the level: the 8-bit offset byte keeps 1/256 of it,
# truncated; 16-bit integers are truncated; floats hold these levels exactly.
TOLERANCE = {"u8": 256.0, "i16_le": 1.0, "f32_le": 0.01, "f64_le": 1e-9}


def read(meta_path):
    with open(meta_path) as f:
        meta = json.load(f)
    glob = meta["global"]
    datatype = glob["core:datatype"]
    kind = datatype[1:]
    channels = glob.get("core:num_channels", 1)
    data = np.fromfile(meta_path[: -len(".sigmf-meta")] + ".sigmf-data", dtype=DTYPES[kind])
    values = data.astype(np.float64)
    if kind == "u8":
        values = (values - 128.0) * 256.0  # 128 stands for 0; back onto the program's scale
    if datatype[0] == "c":
        values = values[0::2] + 1j * values[1::2]
        if glob.get("velmar:spectrum_inverted"):
            values = np.conj(values)
    return meta, kind, values.reshape(-1, channels)


def main():
    meta_path, samples, rate, start = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    levels = [float(v) for v in sys.argv[5:7]]
    fc = float(sys.argv[7]) if len(sys.argv) > 7 else None
    meta, kind, channels = read(meta_path)
    problems = []
    if channels.shape != (samples, 2):
        problems.append(f"{channels.shape[0]} samples of {channels.shape[1]} channels, expected {samples} of 2")
    if abs(meta["global"]["core:sample_rate"] - rate) > 1e-9 * rate:
        problems.append(f"rate {meta['global']['core:sample_rate']}, expected {rate}")
    first = meta["captures"][0]
    written = first.get("core:datetime")
    same_time = (written is None and start == "none") or (
        written is not None and start != "none" and np.datetime64(written.rstrip("Z")) == np.datetime64(start.rstrip("Z")))
    if first["core:sample_start"] != 0 or not same_time:
        problems.append(f"first capture {first}, expected sample 0 at {start}")
    tolerance = TOLERANCE[kind]
    for c, level in enumerate(levels):
        column = channels[:, c]
        if fc is None:
            worst = np.max(np.abs(column - level)) if column.size else 0.0
            if worst > tolerance:
                problems.append(f"channel {c + 1}: a value {worst} from {level}")
            continue
        magnitude = np.max(np.abs(np.abs(column) - level)) if column.size else 0.0
        if magnitude > 2 * tolerance:
            problems.append(f"channel {c + 1}: a magnitude {magnitude} from {level}")
        if meta["captures"][0].get("core:frequency") != fc:
            problems.append(f"capture frequency {meta['captures'][0].get('core:frequency')}, expected {fc}")
        step = np.angle(column[1:] * np.conj(column[:-1]))
        expected = math.remainder(-2 * math.pi * fc / rate, 2 * math.pi)
        # The 8-bit byte keeps about 5 bits of these levels: its phase is coarse.
        if step.size and np.max(np.abs(step - expected)) > (0.1 if kind == "u8" else 1e-3):
            problems.append(f"channel {c + 1}: turns by up to {np.max(np.abs(step - expected))} rad off {expected}")
    for problem in problems:
        print(f"{meta_path}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
