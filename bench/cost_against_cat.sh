#!/bin/sh
# cost_against_cat.sh [SECONDS]: what the Linux program velmar costs to capture, against cat
# doing the least a capture can do with the same line. Two frame simulators, each on a pty of
# its own, send 2500 frames a second and write the frames due every 16 ms, as a USB serial
# adapter delivers them. On one, velmar captures at /dec=1 and hands its files to the example
# consumer; on the other, cat copies the bytes into a file (the pty set raw, at 115200 baud, as
# velmar sets its port). After a warm-up, over the same SECONDS (default 60) for both, it
# measures the CPU time (utime + stime of /proc/PID/stat, all threads; beside it the exact run
# time of /proc/PID/task/*/schedstat) and the wake-ups (voluntary context switches of all
# threads, each a wait that ended) of velmar, of cat and of the consumer, and prints them with
# velmar's CPU as a multiple of cat's (the goal: at most 1.0) and velmar's wake-ups a second
# (the goal: at most 25).
#
# Environment: VELMAR_NATIVE (default build/release/app/velmar), VELMAR_TOOLS (native tools,
# default build/release/tools), VELMAR_OPTIONS: options for a second pass of velmar against cat
# (e.g. "/archive=archive": the folder is made in velmar's work folder). The work folder is a
# new temporary one, kept for its logs and captures; the script says where.
set -eu

seconds=${1:-60}
# Past velmar's start (the port opened, the first files handed over) before the window opens.
warmup_seconds=5
# The lines keep sending past the window's end, so that both are busy until the last reading.
tail_seconds=3
write_interval=16

root=$(cd "$(dirname "$0")/.." && pwd)
velmar=${VELMAR_NATIVE:-$root/build/release/app/velmar}
VELMAR_TOOLS=${VELMAR_TOOLS:-$root/build/release/tools}

. "$root/tests/e2e/harness.sh"
. "$root/bench/cost_common.sh"

velmar=$(absolute "$velmar")
VELMAR_TOOLS=$(absolute "$VELMAR_TOOLS")
for tool in frame_simulator example_consumer; do
    [ -x "$VELMAR_TOOLS/$tool" ] || { echo "missing $VELMAR_TOOLS/$tool (build the release preset)" >&2; exit 2; }
done
[ -x "$velmar" ] || { echo "missing $velmar (build the release preset)" >&2; exit 2; }

# Nothing here runs under Wine: the harness's cleanup must not end the Wine of a prefix that the
# environment names.
unset WINEPREFIX
e2e_init "$(mktemp -d "${TMPDIR:-/tmp}/cost-against-cat.XXXXXX")"
cd "$E2E_DIR"
hertz=$(getconf CLK_TCK)

# reading PID: "ticks nanoseconds wake-ups" that PID has used so far.
reading() {
    echo "$(e2e_cpu_ticks "$1") $(cpu_nanoseconds "$1") $(wakeups "$1")"
}

# runs PID NAME: PID runs the program NAME (no longer the shell that was to exec it).
runs() {
    # The kernel keeps the first 15 characters of a program's name.
    [ "$(cat "/proc/$1/comm" 2>/dev/null)" = "$(printf %.15s "$2")" ]
}

# expect_program PID NAME: fail unless PID still runs NAME.
expect_program() {
    runs "$1" "$2" || e2e_fail "$2 (process $1) is not running"
}

# pass NAME OPTIONS: velmar with /dec=1 and OPTIONS against cat, each on a line of its own,
# measured over the same window; everything of the pass is stopped at its end.
pass() {
    _dir="$E2E_DIR/$1"
    mkdir -p "$_dir/velmar" "$_dir/cat"
    _stream=$((warmup_seconds + seconds + tail_seconds))
    # Both lines send only once their reader has set the line to 115200 baud, and say so in
    # their report: that is when the warm-up starts. They stay open after their last frame, so
    # that both readers take every byte before the pass stops them.
    cost_start_simulator "$_dir/velmar" --wait-for-115200 --wait-timeout 60 --write-interval "$write_interval" \
        --seed 11 --duration "$_stream" --hold 30 --report "$_dir/velmar/report.txt"
    cost_start_velmar "$_dir/velmar" "$velmar" "/dec=1 $2"
    cost_start_simulator "$_dir/cat" --wait-for-115200 --wait-timeout 60 --write-interval "$write_interval" \
        --seed 12 --duration "$_stream" --hold 30 --report "$_dir/cat/report.txt"
    # The pty is cat's input, open once cat runs: the line may send from then on.
    cat <"$_dir/cat/tty" >"$_dir/cat/capture.raw" 2>"$_dir/cat/cat.err" &
    _cat_pid=$!
    e2e_track "$_cat_pid"
    e2e_wait_until 10 runs "$_cat_pid" cat || e2e_fail "cat did not start"
    # As velmar sets its port: raw bytes, none echoed back into the line; then the line sends.
    stty -F "$_dir/cat/tty" raw -echo 115200
    e2e_wait_until 30 test -s "$_dir/velmar/report.txt" || e2e_fail "velmar never set its line (see $_dir/velmar)"
    e2e_wait_until 10 test -s "$_dir/cat/report.txt" || e2e_fail "the line read by cat never started"
    sleep "$warmup_seconds"
    expect_program "$COST_VELMAR_PID" velmar
    expect_program "$_cat_pid" cat
    expect_program "$COST_CONSUMER_PID" example_consumer

    _load_start=$(cut -d' ' -f1-3 /proc/loadavg)
    _start="$(date +%s.%N) $(reading "$COST_VELMAR_PID") $(reading "$_cat_pid") $(reading "$COST_CONSUMER_PID")"
    sleep "$seconds"
    _end="$(date +%s.%N) $(reading "$COST_VELMAR_PID") $(reading "$_cat_pid") $(reading "$COST_CONSUMER_PID")"
    _load_end=$(cut -d' ' -f1-3 /proc/loadavg)
    for _log in "$_dir/velmar/simulator.log" "$_dir/cat/simulator.log"; do
        ! grep -q '^frames' "$_log" || e2e_fail "a line ended inside the window ($_log): the figures cover less"
    done
    expect_program "$COST_VELMAR_PID" velmar
    expect_program "$_cat_pid" cat

    # The lines' last frames, then velmar's last file, before the count of what each took.
    for _log in "$_dir/velmar/simulator.log" "$_dir/cat/simulator.log"; do
        e2e_wait_until $((tail_seconds + 10)) grep -q '^frames' "$_log" || e2e_fail "the line did not end ($_log)"
    done
    sleep 1
    e2e_cleanup

    echo
    echo "pass \"$1\": velmar /dec=1 ${2:-(no other options)} against cat, measured over the same window"
    # Each reading: the time, then "ticks nanoseconds wake-ups" of velmar, cat and the consumer.
    echo "$_start" "$_end" | awk -v hz="$hertz" -v warmup="$warmup_seconds" -v velmar="$COST_VELMAR_PID" \
        -v cat="$_cat_pid" -v consumer="$COST_CONSUMER_PID" '{
        wall = $11 - $1
        printf "window %.1f s, after %d s of warm-up\n", wall, warmup
        printf "%-26s %9s %9s %10s %13s %12s\n", "process", "CPU ticks", "CPU ms", "% of core", "schedstat ms", "wake-ups/s"
        split("velmar cat example_consumer", name, " ")
        split(velmar " " cat " " consumer, pid, " ")
        for (i = 1; i <= 3; ++i) {
            ticks[i] = $(3 * i + 9) - $(3 * i - 1); ns[i] = $(3 * i + 10) - $(3 * i)
            wakes = $(3 * i + 11) - $(3 * i + 1)
            printf "%-26s %9d %9.0f %10.3f %13.1f %12.1f\n", name[i] " (" pid[i] ")", ticks[i], 1000 * ticks[i] / hz,
                100 * ticks[i] / hz / wall, ns[i] / 1e6, wakes / wall
            if (i == 1) velmar_wakes = wakes / wall
        }
        printf "velmar / cat CPU: %s (schedstat: %s); goal at most 1.0\n",
            (ticks[2] > 0 ? sprintf("%.2f", ticks[1] / ticks[2]) : "n/a (cat used no tick)"),
            (ns[2] > 0 ? sprintf("%.2f", ns[1] / ns[2]) : "n/a")
        printf "velmar wake-ups: %.1f a second; goal at most 25\n", velmar_wakes
    }'
    echo "load average (1, 5, 15 min): $_load_start at the start of the window, $_load_end at its end"
    echo "sent to velmar: $(head -n 1 "$_dir/velmar/simulator.log"); velmar's summary: $(grep '^Frames decoded' \
        "$_dir/velmar/velmar.err" | head -n 1); taken by the consumer: $(wc -c 2>/dev/null <"$_dir/velmar/capture.raw" || echo 0)" \
        "bytes, kept in audio.tmp (under /minsize): $(wc -c 2>/dev/null <"$_dir/velmar/audio.tmp" || echo 0) bytes"
    echo "sent to cat: $(head -n 1 "$_dir/cat/simulator.log"); written by cat: $(wc -c <"$_dir/cat/capture.raw") bytes"
    [ ! -d "$_dir/velmar/archive" ] || echo "archived: $(cat "$_dir/velmar/archive"/*.sigmf-data 2>/dev/null | wc -c) bytes"
}

echo "velmar: $velmar; tools: $VELMAR_TOOLS; the lines write every $write_interval ms"
echo "CPU: utime + stime of /proc/PID/stat (ticks of 1/$hertz s, all threads, exited ones too) and the run" \
    "time of /proc/PID/task/*/schedstat; wake-ups: voluntary_ctxt_switches of /proc/PID/task/*/status;" \
    "the processors here: $(getconf _NPROCESSORS_ONLN)"
pass plain ""
[ -z "${VELMAR_OPTIONS:-}" ] || pass options "$VELMAR_OPTIONS"
echo
echo "logs and captures: $E2E_DIR"
