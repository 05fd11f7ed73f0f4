#!/bin/sh
# replay_end_test.sh TOOLS_DIR WORK_DIR: replay enters the frames still staged when the recording
# ends, as the program does as it ends: a recording of N frames gives N samples, or N / D (rounded
# down) at a decimation D, whatever the chunk size; at /dec 1 each sample is its frame's values.
set -eu
. "$(cd "$(dirname "$0")" && pwd)/tool_test_common.sh"

# Channel 1 at 1000 and channel 2 at 3000: 16-bit samples of 8000 and 24000 (v * 8), or of
# -16768 and 15232 (v * 16 - 32768) signed; little-endian.
levels="--dc 1:1000 --dc 2:3000"

# repeat COUNT BYTES: the printf escapes BYTES, COUNT times.
repeat() {
    _i=0
    while [ "$_i" -lt "$1" ]; do
        printf "$2"
        _i=$((_i + 1))
    done
}

# FRAMES DEC CHUNK SAMPLES [SIMULATOR FAULTS]: the frames sent, the options, the samples expected.
# 1025 frames never fill a chunk of 2048 (1026 would flush 1025); a stray byte every 7 frames
# costs no frame, only a search for step.
while read -r frames dec chunk expected faults; do
    # shellcheck disable=SC2086
    "$tools/frame_simulator" --output line.bin --frames "$frames" $levels $faults 2>sim.err
    for mode in unsigned signed; do
        signed=
        sample='\100\037\300\135'
        if [ "$mode" = signed ]; then
            signed=--signed
            sample='\200\276\200\073'
        fi
        run replay --dec "$dec" --chunk "$chunk" $signed --format 2 --output out.raw line.bin
        what="$frames frames $faults at --dec $dec --chunk $chunk $signed"
        [ "$status" -eq 0 ] || fail "$what: exit status $status: $(cat err)"
        [ "$(wc -c <out.raw)" -eq $((expected * 4)) ] ||
            fail "$what: $(($(wc -c <out.raw) / 4)) samples, expected $expected"
        grep -qx "bytes $(wc -c <line.bin) samples $expected components 2" err ||
            fail "$what: summary says $(grep '^bytes' err)"
        if [ "$dec" -eq 1 ]; then
            repeat "$frames" "$sample" >expected.raw
            cmp -s out.raw expected.raw || fail "$what: the samples are not the frames' values"
        fi
    done
done <<'CASES'
2 1 2048 2
1000 1 2048 1000
1025 1 2048 1025
1026 1 2048 1026
5000 1 256 5000
703 1 2048 703 --stray-every 7
1000 6 2048 166
1002 6 2048 167
3000 3 256 1000
2500 96 4096 26
CASES

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "replay gives a sample for every frame recorded"
