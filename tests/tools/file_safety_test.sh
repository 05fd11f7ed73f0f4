#!/bin/sh
# file_safety_test.sh TOOLS_DIR WORK_DIR: no tool writes into a file it reads (or writes under
# another name), however the name is spelt; replay says which decimation it used and warns of
# an input without frames (also a lone frame, which nothing confirms); capture_report refuses a
# capture that does not fit its format and warns of values the program never writes;
# example_consumer --seconds 0 runs until stopped.
set -eu
. "$(cd "$(dirname "$0")" && pwd)/tool_test_common.sh"
mkdir sub

"$tools/frame_simulator" --output line.bin --frames 2500 --tone 1:50:1000 2>/dev/null
cp line.bin line.orig
ln -s line.bin link.bin
ln line.bin hard.bin
ln -s "$work/link.bin" chain.bin

# replay: the output names the input, spelt in every way a path can be.
for output in line.bin ./line.bin sub/../line.bin "$work/line.bin" link.bin chain.bin hard.bin; do
    for format in 2 text; do
        run replay --format "$format" --output "$output" line.bin
        [ "$status" -eq 2 ] || fail "replay --output $output: exit status $status, expected 2"
        [ "$(sed -n 1p err)" = "replay: --output: '$output' is not accepted; a file other than the INPUT file" ] ||
            fail "replay --output $output: says '$(sed -n 1p err)'"
        cmp -s line.bin line.orig || fail "replay --output $output --format $format changed its input"
        cp line.orig line.bin
    done
done
# The input spelt through the link, the output plainly.
run replay --format 2 --output line.bin link.bin
[ "$status" -eq 2 ] && cmp -s line.bin line.orig || fail "replay --output line.bin link.bin: status $status"

# frame_simulator: --copy and --output (or --link) under one name.
for copy in o.bin ./o.bin sub/../o.bin; do
    run frame_simulator --output o.bin --copy "$copy" --frames 10
    [ "$status" -eq 2 ] || fail "frame_simulator --output o.bin --copy $copy: exit status $status"
    [ "$(sed -n 1p err)" = "frame_simulator: --copy: '$copy' is not accepted; a file other than that of --output" ] ||
        fail "frame_simulator --copy $copy: says '$(sed -n 1p err)'"
    [ ! -e o.bin ] || fail "frame_simulator --copy $copy: created o.bin although it refused"
done
# A link to a file not there yet: writing through it would create that very file.
ln -s o.bin dangling.bin
run frame_simulator --output o.bin --copy dangling.bin --frames 10
[ "$status" -eq 2 ] && [ ! -e o.bin ] || fail "frame_simulator --output o.bin --copy dangling.bin: status $status"
run frame_simulator --link ./pty --copy pty --frames 10
[ "$status" -eq 2 ] && [ ! -e pty ] || fail "frame_simulator --link ./pty --copy pty: status $status"

# example_consumer: a capture that is the watched file.
for capture in audio.dat ./audio.dat sub/../audio.dat; do
    run example_consumer --watch audio.dat --capture "$capture" --count 1
    [ "$status" -eq 2 ] || fail "example_consumer --capture $capture: exit status $status"
    [ "$(sed -n 1p err)" = "example_consumer: --capture: '$capture' is not accepted; a file other than the watched file" ] ||
        fail "example_consumer --capture $capture: says '$(sed -n 1p err)'"
done

# Different files are written as asked.
run replay --dec 100 --format 2 --output other.raw line.bin
[ "$status" -eq 0 ] && [ -s other.raw ] || fail "replay to another file: status $status, $(cat err)"
[ "$(sed -n 1p err)" = "replay: decimation 96 (the closest the stages reach to the 100 asked for)" ] ||
    fail "replay --dec 100: says '$(sed -n 1p err)'"
# The 2500 frames went through 96, not 100: one 16-bit sample of 2 values per 96 frames.
[ "$(wc -c <other.raw)" -eq $((2500 / 96 * 4)) ] ||
    fail "replay --dec 100: $(wc -c <other.raw) bytes from 2500 frames, expected $((2500 / 96 * 4))"
run replay --dec 6 --format 2 --output other.raw line.bin
[ "$(sed -n 1p err)" = "replay: decimation 6" ] || fail "replay --dec 6: says '$(sed -n 1p err)'"
grep -q warning err && fail "replay of 2500 frames warns: $(cat err)"

# replay: an input without a single frame, empty or without a sync byte.
: >empty.bin
printf '\001\002\003\004\005\006\007\010' >nosync.bin
for input in empty.bin nosync.bin; do
    run replay --format 2 --output none.raw "$input"
    [ "$status" -eq 0 ] || fail "replay $input: exit status $status"
    grep -qx "replay: warning: $input held no frames ($(wc -c <"$input") bytes)" err ||
        fail "replay $input: no warning: $(cat err)"
done
# Two whole frames are two frames, although they never fill a chunk. A lone frame is no frame:
# no sync byte follows to confirm it, and the program drops such a frame as it ends.
printf '\377\001\002\003\377\004\005\006' >twoframes.bin
run replay --format 2 --output two.raw twoframes.bin
grep -q warning err && fail "replay of two frames warns: $(cat err)"
[ "$(wc -c <two.raw)" -eq 8 ] || fail "replay of two frames wrote $(wc -c <two.raw) bytes, expected 8"
printf '\377\001\002\003' >oneframe.bin
run replay --format 2 --output none.raw oneframe.bin
grep -qx "replay: warning: oneframe.bin held no frames (4 bytes)" err || fail "replay of a lone frame: $(cat err)"

# capture_report: sizes that are not whole samples of the format (2 components).
head -c 1001 line.orig >odd.raw
run capture_report --capture odd.raw --format 2
[ "$status" -eq 1 ] || fail "capture_report of 1001 bytes in format 2: exit status $status"
[ "$(sed -n 1p err)" = "capture_report: odd.raw: 1001 bytes are not a whole number of samples of 4 bytes (2 values, 16 bit integer)" ] ||
    fail "capture_report odd.raw: says '$(sed -n 1p err)'"
head -c 1000 line.orig >even.raw
run capture_report --capture even.raw --format 6
[ "$status" -eq 1 ] || fail "capture_report of 1000 bytes in format 6: exit status $status"
run capture_report --capture even.raw --format 2
[ "$status" -eq 0 ] && [ ! -s err ] || fail "capture_report of 1000 bytes in format 2: status $status, $(cat err)"

# capture_report: float values beyond the program's scale and NaN (little-endian singles:
# 1.0, 40000.0, -32768.0, NaN, -1e6, 32768.0).
printf '\000\000\200\077\000\100\034\107\000\000\000\307\000\000\300\177\000\044\164\311\000\000\000\107' >floats.raw
run capture_report --capture floats.raw --format 5
[ "$status" -eq 0 ] || fail "capture_report floats.raw: exit status $status"
grep -qx "capture_report: warning: 2 values lie beyond +-32768 (the program's full scale) and 1 are not a number" err ||
    fail "capture_report floats.raw: $(cat err)"

# example_consumer --seconds 0: no time limit (a limit of 0 s would take nothing).
printf 'abcd' >audio.dat
run example_consumer --watch audio.dat --capture taken.raw --seconds 0 --count 1 --quiet
[ "$status" -eq 0 ] && [ "$(cut -d ' ' -f 2- out)" = "files 1 bytes 4" ] && [ ! -e audio.dat ] ||
    fail "example_consumer --seconds 0: status $status, $(cat out) $(cat err)"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "no tool overwrote its input; messages as expected"
