#!/usr/bin/env python3
"""tone_check.py HZ1,HZ2 META...: where a SigMF reader finds each channel's tone.

Reads each recording with json and numpy alone, as any SigMF reader would: the samples as
I + jQ (conjugated where velmar:spectrum_inverted says the data run the other way), their
strongest FFT bin (but at 0 Hz, where the input's level lies), and core:frequency of the first
capture added. Each channel's tone must lie
within one bin of the frequency given for it (HZ1 for channel 1, HZ2 for channel 2), not at its
mirror image about core:frequency. Prints what it found; exits 1 with the problems.
"""

import json
import os
import sys

import numpy as np

DTYPES = {"u8": "u1", "i16_le": "<i2", "f32_le": "<f4", "f64_le": "<f8"}


def main(expected, metas):
    problems = []
    for meta_path in metas:
        meta = json.load(open(meta_path))
        glob = meta["global"]
        datatype = glob["core:datatype"]
        if datatype[0] != "c":
            problems.append(f"{meta_path}: {datatype} is not complex")
            continue
        dataset = glob.get("core:dataset")
        data_path = (os.path.join(os.path.dirname(meta_path), dataset) if dataset
                     else meta_path[: -len(".sigmf-meta")] + ".sigmf-data")
        values = np.fromfile(data_path, dtype=DTYPES[datatype[1:]]).astype(np.float64)
        if datatype[1:] == "u8":
            values -= 128.0
        channels = glob.get("core:num_channels", 1)
        samples = values[0::2] + 1j * values[1::2]
        samples = samples[: len(samples) // channels * channels].reshape(-1, channels)
        if glob.get("velmar:spectrum_inverted"):
            samples = np.conj(samples)
        rate = glob["core:sample_rate"]
        centre = meta["captures"][0]["core:frequency"]
        for channel, hz in enumerate(expected[:channels]):
            column = samples[:, channel] - samples[:, channel].mean()
            spectrum = np.abs(np.fft.fft(column * np.hanning(len(column))))
            freqs = np.fft.fftfreq(len(column), 1.0 / rate)
            # The input's own level is a signal at 0 Hz, the strongest of all: passed over.
            spectrum[np.abs(centre + freqs) < 2.0] = 0.0
            found = centre + freqs[int(np.argmax(spectrum))]
            bin_width = rate / len(column)
            print(f"{os.path.basename(meta_path)} channel {channel + 1}: tone at {found:.2f} Hz "
                  f"(centre {centre}, bin {bin_width:.3f} Hz)")
            if abs(found - hz) > bin_width:
                problems.append(f"{meta_path}: channel {channel + 1} shows its tone at {found:.2f} Hz, "
                                f"not {hz} Hz")
    for problem in problems:
        print("problem:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main([float(v) for v in sys.argv[1].split(",")], sys.argv[2:]))
