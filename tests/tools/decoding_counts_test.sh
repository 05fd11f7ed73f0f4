#!/bin/sh
# decoding_counts_test.sh TOOLS_DIR WORK_DIR: replay's decoding counts for a recording equal what
# the line faults put into it, worked out from the faults alone. The levels are chosen so that no
# value byte is 0xFF: every sync the decoder can lock onto is a real one.
set -eu
. "$(cd "$(dirname "$0")" && pwd)/tool_test_common.sh"

# Channel 1 at 1000 (0x3E8) and channel 2 at 3000 (0xBB8): the bytes FF E8 B8 B3.
levels="--dc 1:1000 --dc 2:3000"

# FRAMES STRAY_EVERY LOSE_EVERY -> frames, skipped, resyncs expected. A stray byte breaks step
# and is skipped; the next frame is found again (one resynchronisation). A frame that lost a
# byte costs one frame and three skipped bytes however the decoder meets it: without its sync
# its three bytes are skipped; without a value byte it takes the next frame's sync as its last
# byte, and that frame's three remaining bytes are skipped. Three clean frames end each stream,
# so the last frame found again is checked against the sync after it.
while read -r frames stray lose expected; do
    "$tools/frame_simulator" --output line.bin --frames "$frames" $levels \
        --stray-every "$stray" --lose-every "$lose" 2>sim.err
    run replay --format 2 --output out.raw line.bin
    got=$(sed -n 's/^frames \([0-9]*\) skipped \([0-9]*\) resyncs \([0-9]*\)$/\1 \2 \3/p' err)
    [ "$status" -eq 0 ] && [ "$got" = "$expected" ] ||
        fail "$frames frames, stray every $stray, lose every $lose: replay says '$got', expected '$expected' ($(cat err))"
done <<'CASES'
1000 0 0 1000 0 0
703 7 0 703 100 100
1003 0 10 903 300 100
CASES

# Both faults at once, sometimes in one frame: whatever the decoder made of them, every byte
# sent is in a frame or skipped (the stream ends on clean frames).
"$tools/frame_simulator" --output line.bin --frames 5003 $levels --stray-every 7 --lose-every 11 2>sim.err
run replay --format 2 --output out.raw line.bin
set -- $(sed -n 's/^frames \([0-9]*\) skipped \([0-9]*\) resyncs \([0-9]*\)$/\1 \2 \3/p' err)
[ "$#" -eq 3 ] && [ $((4 * $1 + $2)) -eq "$(wc -c <line.bin)" ] ||
    fail "stray every 7 and lose every 11: frames and skipped bytes do not add up to $(wc -c <line.bin) bytes: $(cat err)"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "replay's decoding counts match the faults injected"
