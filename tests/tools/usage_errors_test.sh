#!/bin/sh
# usage_errors_test.sh TOOLS_DIR WORK_DIR DEMO: every tool (and the demo script) says a refused command line the same way:
# exactly one line "<tool>: <what is wrong>", then "Try '<tool> --help' for more information.",
# nothing on standard output, exit status 2. A failure of the work itself exits with 1.
set -eu
. "$(cd "$(dirname "$0")" && pwd)/tool_test_common.sh"
demo=$3

# Each line: tool, the first line expected on standard error, then the arguments (split at blanks).
while IFS='|' read -r tool expected arguments; do
    [ -n "$tool" ] || continue
    # shellcheck disable=SC2086
    run "$tool" $arguments
    what="$tool $arguments"
    [ "$status" -eq 2 ] || fail "$what: exit status $status, expected 2"
    [ ! -s out ] || fail "$what: wrote to standard output: $(head -n 1 out)"
    [ "$(wc -l <err)" -eq 2 ] || fail "$what: $(wc -l <err) lines on standard error, expected 2: $(cat err)"
    [ "$(sed -n 1p err)" = "$expected" ] || fail "$what: says '$(sed -n 1p err)', expected '$expected'"
    [ "$(sed -n 2p err)" = "Try '$tool --help' for more information." ] ||
        fail "$what: second line is '$(sed -n 2p err)'"
done <<'CASES'
replay|replay: unknown option '--decimation'|--decimation 6 in.bin
replay|replay: --dec: '0' is not accepted; a whole number from 1 to 531441|--dec 0 in.bin
replay|replay: --dec: '6x' is not accepted; a whole number from 1 to 531441|--dec 6x in.bin
replay|replay: --dec: '531442' is not accepted; a whole number from 1 to 531441|--dec 531442 in.bin
replay|replay: --chunk: '255' is not accepted; a whole number from 256 to 4096|--chunk 255 in.bin
replay|replay: --fc: 'nan' is not accepted; a real number of hertz|--fc nan in.bin
replay|replay: --format: '3' is not accepted; 1, 2, 5, 6 or text|--format 3 --output o.raw in.bin
replay|replay: --format: a raw sample format needs --output FILE|--format 2 in.bin
replay|replay: --output: a value is missing; a file name|in.bin --output
replay|replay: unexpected argument 'second.bin'|in.bin second.bin
replay|replay: no INPUT file given|--dec 6
replay|replay: --sigmf: the recording's data go to BASE.sigmf-data; give no --output|--sigmf rec --output o.raw in.bin
replay|replay: --sigmf: a recording needs a raw sample format (--format 1, 2, 5 or 6), not text|--sigmf rec --format text in.bin
replay|replay: --start: '2026-12-17T16:00:00' is not accepted; a UTC time as 2026-12-17T16:00:00Z|--sigmf rec --start 2026-12-17T16:00:00 in.bin
replay|replay: --start: '2026-02-30T00:00:00Z' is not accepted; a UTC time as 2026-12-17T16:00:00Z|--sigmf rec --start 2026-02-30T00:00:00Z in.bin
replay|replay: --start: the time of the first sample is written into a SigMF recording; give --sigmf BASE|--start 2026-12-17T16:00:00Z in.bin
frame_simulator|frame_simulator: unknown option '--tones'|--tones 1:50:100
frame_simulator|frame_simulator: --tone: '3:50:100' is not accepted; C:HZ:AMP with the channel C 1 or 2 and two real numbers|--tone 3:50:100
frame_simulator|frame_simulator: --tone: '1:50' is not accepted; C:HZ:AMP with the channel C 1 or 2 and two real numbers|--tone 1:50
frame_simulator|frame_simulator: --noise: '1:-2' is not accepted; C:SIGMA with the channel C 1 or 2 and a real number, 0 or more|--noise 1:-2
frame_simulator|frame_simulator: --stray-byte: '255' is not accepted; a byte value from 0 to 254 (255 is the sync)|--stray-byte 255
frame_simulator|frame_simulator: --write-interval: '0' is not accepted; a number of milliseconds above 0, at most 1000|--write-interval 0
frame_simulator|frame_simulator: --speed: '-1' is not accepted; a multiple of real time above 0|--speed -1
frame_simulator|frame_simulator: --latency: '1001' is not accepted; a number of milliseconds, 0 or more, at most 1000|--latency 1001
frame_simulator|frame_simulator: --report: a value is missing; a file name|--report
frame_simulator|frame_simulator: --frames: a value is missing; a whole number, 0 or more|--frames
frame_simulator|frame_simulator: --duration: not accepted together with --frames; give one of them|--frames 10 --duration 1 --output o.bin
frame_simulator|frame_simulator: --output: needs --frames or --duration|--output o.bin
frame_simulator|frame_simulator: unexpected argument 'o.bin'|o.bin
example_consumer|example_consumer: unknown option '--watched'|--watched audio.dat
example_consumer|example_consumer: --seconds: '-1' is not accepted; a number of seconds, 0 or more (0: until stopped)|--seconds -1
example_consumer|example_consumer: --count: '1.5' is not accepted; a whole number, 0 or more (0: no limit)|--count 1.5
example_consumer|example_consumer: --poll-ms: '0' is not accepted; a whole number of milliseconds from 1 to 60000|--poll-ms 0
example_consumer|example_consumer: unexpected argument 'audio.dat'|audio.dat
example_consumer|example_consumer: --capture: './x.dat.taking' is not accepted; a file other than the name files are taken under|--watch x.dat --capture ./x.dat.taking
capture_report|capture_report: unknown option '--plot'|--capture c.raw --plot p
capture_report|capture_report: --format: '4' is not accepted; 1, 2, 5 or 6|--capture c.raw --format 4
capture_report|capture_report: --stretch: '0' is not accepted; a number of seconds above 0|--capture c.raw --stretch 0
capture_report|capture_report: --capture: no capture file given; --capture PATH is required|--dec 6
capture_report|capture_report: --format: a SigMF recording's metadata say how it was made; give no --format|--capture r.sigmf-meta --format 2
capture_report|capture_report: --fc: a SigMF recording's metadata say how it was made; give no --fc|--capture r.sigmf-data --fc 100
CASES

# Failures of the work: one line naming what failed, exit status 1.
while IFS='|' read -r tool expected arguments; do
    [ -n "$tool" ] || continue
    # shellcheck disable=SC2086
    run "$tool" $arguments
    what="$tool $arguments"
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    [ "$(sed -n 1p err)" = "$expected" ] || fail "$what: says '$(sed -n 1p err)', expected '$expected'"
done <<'CASES'
replay|replay: missing.bin: No such file or directory|missing.bin
capture_report|capture_report: cannot open missing.raw: No such file or directory|--capture missing.raw
capture_report|capture_report: missing.sigmf-meta: cannot be opened|--capture missing.sigmf-data
example_consumer|example_consumer: cannot open no-such-folder/capture.raw: No such file or directory|--capture no-such-folder/capture.raw
frame_simulator|frame_simulator: no-such-folder/o.bin: No such file or directory|--output no-such-folder/o.bin --frames 1
CASES

# --help is no usage error: the help on standard output, exit status 0.
for tool in replay frame_simulator example_consumer capture_report; do
    run "$tool" --help
    [ "$status" -eq 0 ] && [ -s out ] && [ ! -s err ] || fail "$tool --help: status $status"
done

# The demo refuses its command line alike, before it builds or starts anything.
while IFS='|' read -r expected arguments; do
    [ -n "$expected" ] || continue
    status=0
    # shellcheck disable=SC2086
    "$demo" $arguments >out 2>err || status=$?
    [ "$status" -eq 2 ] && [ ! -s out ] && [ "$(wc -l <err)" -eq 2 ] && [ "$(sed -n 1p err)" = "$expected" ] &&
        [ "$(sed -n 2p err)" = "Try 'scripts/demo --help' for more information." ] ||
        fail "demo $arguments: status $status, says '$(cat err)'"
done <<'CASES'
demo: unknown option '--shorter'|--shorter
demo: --seconds: '0' is not accepted; a whole number of seconds above 0|--seconds 0
demo: --seconds: '2.5' is not accepted; a whole number of seconds above 0|--seconds 2.5
demo: --out: a value is missing; a folder|--short --out
CASES

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all usage errors and failures reported alike"
