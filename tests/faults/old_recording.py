#!/usr/bin/env python3
"""old_recording.py FOLDER DAYS BYTES: a closed recording in FOLDER that began DAYS days ago,
its data BYTES long (zeros, sparse where the file system allows), as an earlier run left it.
Prints its base name."""

import datetime
import json
import os
import sys


def main(folder, days, size):
    start = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) - datetime.timedelta(days=int(days))
    base = "velmar-" + start.strftime("%Y%m%dT%H%M%SZ")
    meta = {
        "global": {"core:version": "1.0.0", "core:datatype": "ri16_le", "core:num_channels": 2,
                   "core:sample_rate": 2500.0, "core:dataset": base + ".sigmf-data"},
        "captures": [{"core:sample_start": 0, "core:datetime": start.strftime("%Y-%m-%dT%H:%M:%S.000000Z")}],
        "annotations": [],
    }
    with open(os.path.join(folder, base + ".sigmf-meta"), "w") as out:
        json.dump(meta, out)
    with open(os.path.join(folder, base + ".sigmf-data"), "wb") as out:
        out.write(bytes(int(size)))
    print(base)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
