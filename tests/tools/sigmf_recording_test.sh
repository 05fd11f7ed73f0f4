#!/bin/sh
# sigmf_recording_test.sh TOOLS_DIR WORK_DIR: replay --sigmf writes a SigMF recording
# that the schema accepts and that a reader of its own (numpy, by the metadata's datatype alone)
# finds to hold what the frames sent stand for, in every format and layout; the data are the
# samples replay writes with --format (I/Q conjugated, as SigMF readers take them); capture_report
# reads the recording by its metadata.
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(cd "$(dirname "$0")" && pwd)/tool_test_common.sh"

# A Python with numpy and jsonschema (Debian's python3-numpy, python3-jsonschema).
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import numpy, jsonschema' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || { echo "FAIL: no python3 with numpy and jsonschema" >&2; exit 1; }
schema="$source_dir/tests/fixtures/sigmf/sigmf-schema.json"
validate() { "$python" "$source_dir/tests/tools/sigmf_validate.py" "$schema" "$@"; }
numpy_check() { "$python" "$source_dir/tests/tools/sigmf_numpy_check.py" "$@"; }
# same_samples RECORDING RAW FORMAT FC: the recording's data are the raw file's samples, with
# every Q negated when mixed (a recording holds I/Q as SigMF readers take them, the raw file as
# the mixer makes them); the integer formats round the negated value by a step at most.
same_samples() {
    if [ "$4" = 0 ]; then
        cmp -s "$1" "$2"
        return
    fi
    "$python" - "$1" "$2" "$3" <<'PYTHON'
import sys
import numpy as np
dtype = {"1": "u1", "2": "<i2", "5": "<f4", "6": "<f8"}[sys.argv[3]]
recording, raw = (np.fromfile(path, dtype=dtype).astype(np.float64) for path in sys.argv[1:3])
if sys.argv[3] == "1":
    recording, raw = recording - 128.0, raw - 128.0
raw[1::2] = -raw[1::2]
step = 1.0 if sys.argv[3] in ("1", "2") else 0.0
sys.exit(0 if recording.shape == raw.shape and np.max(np.abs(recording - raw)) <= step else 1)
PYTHON
}

# Channel 1 at 1000 and channel 2 at 3000: levels of 8000 and 24000 on the program's scale.
"$tools/frame_simulator" --output line.bin --frames 1002 --dc 1:1000 --dc 2:3000 2>sim.err

# FORMAT DEC FC SAMPLES RATE START: the recording asked for and what it must hold.
while read -r format dec fc samples rate start; do
    what="--format $format --dec $dec --fc $fc"
    start_option=
    [ "$start" = none ] || start_option="--start $start"
    # shellcheck disable=SC2086
    run replay --sigmf rec --format "$format" --dec "$dec" --fc "$fc" $start_option line.bin
    [ "$status" -eq 0 ] || { fail "$what: exit status $status: $(cat err)"; continue; }
    # Validated all at once below (one start of Python).
    cp rec.sigmf-meta "written-$format-$dec-$fc.sigmf-meta"
    mixed=
    [ "$fc" = 0 ] || mixed=$fc
    if [ "$dec" -eq 1 ]; then
        # shellcheck disable=SC2086
        numpy_check rec.sigmf-meta "$samples" "$rate" "$start" 8000 24000 $mixed ||
            fail "$what: the samples are not what the frames stand for"
    fi
    run replay --format "$format" --dec "$dec" --fc "$fc" --output plain.raw line.bin
    same_samples rec.sigmf-data plain.raw "$format" "$fc" || fail "$what: the recording's data are not replay's samples"
    [ "$(wc -c <rec.sigmf-data)" -gt 0 ] || fail "$what: no data"
    if [ -x "$tools/capture_report" ]; then
        run capture_report --capture rec.sigmf-meta
        [ "$status" -eq 0 ] || fail "$what: capture_report refuses the recording: $(cat err)"
        grep -q "^Samples  *$samples of " out || fail "$what: capture_report says $(grep '^Samples' out)"
        # The 8-bit byte truncates: a negated Q lands a step away, which moves the means and
        # RMS a little; the peaks and the strongest frequencies stay.
        coarse=cat
        [ "$format" != 1 ] || [ "$fc" = 0 ] || coarse="sed s/mean.*mean),//"
        grep -v '^Capture' out | $coarse >from-metadata.txt
        # The same report as from the raw file with the options the recording was made with.
        run capture_report --capture plain.raw --format "$format" --dec "$dec" --fc "$fc"
        grep -v '^Capture' out | $coarse | cmp -s - from-metadata.txt ||
            fail "$what: capture_report reads the recording otherwise than the raw file with its options"
        run capture_report --capture rec.sigmf-data
        [ "$status" -eq 0 ] || fail "$what: capture_report refuses the recording by its data: $(cat err)"
    fi
done <<'CASES'
1 1 0 1002 2500 2026-12-17T16:00:00Z
2 1 0 1002 2500 2026-12-17T16:00:00.25Z
5 1 0 1002 2500 none
6 1 0 1002 2500 1999-12-31T23:59:59.999999Z
1 1 100 1002 2500 2026-12-17T16:00:00Z
2 1 100 1002 2500 2026-12-17T16:00:00Z
5 1 250 1002 2500 2026-12-17T16:00:00Z
6 1 30 1002 2500 2026-12-17T16:00:00Z
2 6 0 167 416.6666666666667 2026-12-17T16:00:00Z
5 6 100 167 416.6666666666667 2026-12-17T16:00:00Z
CASES

validate written-*.sigmf-meta || fail "metadata that do not validate (named above)"

# A recording's names are refused when they are the input's, and --start only goes with --sigmf.
for part in data meta; do
    cp line.bin "in.sigmf-$part"
    run replay --sigmf in "in.sigmf-$part"
    [ "$status" -eq 2 ] || fail "--sigmf naming the input as its $part: exit status $status"
    cmp -s line.bin "in.sigmf-$part" || fail "--sigmf naming the input as its $part: the input was written"
    rm -f in.sigmf-data in.sigmf-meta
done
run replay --start 2026-12-17T16:00:00+01:00 --sigmf x line.bin
[ "$status" -eq 2 ] || fail "--start with an offset: exit status $status"

# capture_report finds data named by core:dataset, and refuses metadata it cannot read, and data
# that do not fit them, with the reason.
if [ -x "$tools/capture_report" ]; then
    # Data under a name of their own, named by core:dataset in the metadata's folder.
    mkdir -p sub
    cp rec.sigmf-data sub/audio.dat
    sed 's/"core:datatype"/"core:dataset": "audio.dat", "core:datatype"/' rec.sigmf-meta >sub/audio.sigmf-meta
    run capture_report --capture sub/audio.sigmf-meta
    [ "$status" -eq 0 ] && grep -q '^Capture  *sub/audio.dat$' out && grep -q '^Samples  *167 of 4 ' out ||
        fail "core:dataset: status $status, says $(cat out err)"
    sed 's/"core:datatype": "[a-z0-9_]*"/"core:datatype": "ri32_le"/' rec.sigmf-meta >foreign.sigmf-meta
    cp rec.sigmf-data foreign.sigmf-data
    run capture_report --capture foreign.sigmf-meta
    [ "$status" -eq 1 ] && grep -q 'core:datatype "ri32_le" is not one Velmar reads' err ||
        fail "foreign datatype: status $status, says $(cat err)"
    head -c 10 rec.sigmf-data >rec.cut && mv rec.cut rec.sigmf-data
    run capture_report --capture rec.sigmf-meta
    [ "$status" -eq 1 ] && grep -q 'not a whole number of samples' err ||
        fail "data cut short: status $status, says $(cat err)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "replay --sigmf recordings validate and hold the frames' values"
