#!/bin/sh
# running_cost.sh [CAPTURE_SECONDS [IDLE_SECONDS [INTERVAL]]]: what velmar.exe costs to keep
# running under Wine, and beside it in the same run what the Linux program velmar costs. Each
# gets a frame simulator on a pty of its own (mapped to COM1 for velmar.exe) at the nominal
# 2500 frames per second for CAPTURE_SECONDS (default 180), and an example consumer that takes
# every handed-over file; then both lines stay open and silent for IDLE_SECONDS (default 120).
# Every INTERVAL seconds (default 10) the CPU time (utime + stime of /proc/PID/stat; for velmar,
# whose cost is far smaller, the nanoseconds of /proc/PID/task/*/schedstat) and the resident
# size (VmRSS) of velmar.exe's process, of the prefix's wineserver and of velmar are sampled,
# and velmar's wake-ups (the voluntary context switches of all its threads: each is a wait
# that ended). Prints one line per sample and a summary: CPU as % of one core per phase, RSS
# at the start and the end of each phase, velmar's wake-ups a second and its CPU time above
# the 100 ms floor. Beside them, the floor: two processes that only wake up as velmar
# does (bench/wakeup_floor: every 100 ms, and every 100 and 20 ms), measured the same way.
#
# Environment: VELMAR_EXE (default build/mingw/app/velmar.exe), VELMAR_NATIVE (default
# build/release/app/velmar), WAKEUP_FLOOR (default build/release/bench/wakeup_floor), VELMAR_TOOLS (native tools,
# default build/release/tools), COST_WORK (work directory, default build/running-cost),
# E2E_TEMPLATE (a booted prefix to clone; made there when missing), COST_WRITE_INTERVAL (how
# often, in ms, the simulator writes the frames due: default 2, like a UART's receive FIFO;
# 16 is a USB adapter's usual latency). Under Wine every write wakes the outstanding read,
# so this sets most of the capture cost. VELMAR_OPTIONS: options both programs get besides
# their port (e.g. "/archive=archive" to measure the archive: each writes into a folder of its own).
set -eu

capture_seconds=${1:-180}
idle_seconds=${2:-120}
interval=${3:-10}
write_interval=${COST_WRITE_INTERVAL:-2}
options=${VELMAR_OPTIONS:-}
# Past the start-up (prefix services settling, first files handed over) before the first sample.
warmup_seconds=10

root=$(cd "$(dirname "$0")/.." && pwd)
velmar_exe=${VELMAR_EXE:-$root/build/mingw/app/velmar.exe}
velmar_native=${VELMAR_NATIVE:-$root/build/release/app/velmar}
wakeup_floor=${WAKEUP_FLOOR:-$root/build/release/bench/wakeup_floor}
VELMAR_TOOLS=${VELMAR_TOOLS:-$root/build/release/tools}
work=${COST_WORK:-$root/build/running-cost}
E2E_TEMPLATE=${E2E_TEMPLATE:-$work-template}
export VELMAR_TOOLS E2E_TEMPLATE

. "$root/tests/e2e/harness.sh"
. "$root/bench/cost_common.sh"

# The script works in its own directory: make the given paths absolute first.
velmar_exe=$(absolute "$velmar_exe")
velmar_native=$(absolute "$velmar_native")
wakeup_floor=$(absolute "$wakeup_floor")
VELMAR_TOOLS=$(absolute "$VELMAR_TOOLS")
work=$(absolute "$work")
E2E_TEMPLATE=$(absolute "$E2E_TEMPLATE")

for tool in frame_simulator example_consumer; do
    [ -x "$VELMAR_TOOLS/$tool" ] || { echo "missing $VELMAR_TOOLS/$tool (build the release preset)" >&2; exit 2; }
done
[ -f "$velmar_exe" ] || { echo "missing $velmar_exe (build the mingw preset)" >&2; exit 2; }
[ -x "$velmar_native" ] || { echo "missing $velmar_native (build the release preset)" >&2; exit 2; }
[ -x "$wakeup_floor" ] || { echo "missing $wakeup_floor (build the release preset)" >&2; exit 2; }

e2e_init "$work"
e2e_make_template "$E2E_TEMPLATE"
cd "$E2E_DIR"

hertz=$(getconf CLK_TCK)
link="$E2E_DIR/com1"

resident_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

# The process that runs velmar.exe: the wine launcher execs the loader, so normally the
# launcher's own id; otherwise the child whose command line names the exe.
velmar_process() {
    if tr '\0' ' ' <"/proc/$E2E_EXE_PID/cmdline" | grep -q 'velmar\.exe'; then
        echo "$E2E_EXE_PID"
        return
    fi
    for _pid in $(pgrep -P "$E2E_EXE_PID"); do
        tr '\0' ' ' <"/proc/$_pid/cmdline" | grep -q 'velmar\.exe' && { echo "$_pid"; return; }
    done
    e2e_fail "no process runs velmar.exe"
}

# sample PHASE: one line "PHASE seconds velmar_ticks velmar_kib server_ticks server_kib
# native_ns native_kib tick_floor_ns capture_floor_ns native_wakeups" into samples.txt and on stdout.
sample() {
    _line="$1 $(date +%s.%N | cut -c1-14) $(e2e_cpu_ticks "$velmar_pid") $(resident_kib "$velmar_pid")"
    _line="$_line $(e2e_cpu_ticks "$E2E_WINESERVER_PID") $(resident_kib "$E2E_WINESERVER_PID")"
    _line="$_line $(cpu_nanoseconds "$native_pid") $(resident_kib "$native_pid")"
    _line="$_line $(cpu_nanoseconds "$tick_floor_pid") $(cpu_nanoseconds "$capture_floor_pid")"
    _line="$_line $(wakeups "$native_pid")"
    echo "$_line" >>samples.txt
    echo "$_line"
}

# thread_ticks PID: "TID ticks wake-ups" for each thread of PID (the main or window thread has
# the process id); a wake-up is a voluntary context switch (under Wine each a trip through the
# Wine server).
thread_ticks() {
    for _task in /proc/"$1"/task/*; do
        echo "${_task##*/} $(sed 's/^.*) //' "$_task/stat" | awk '{ print $12 + $13 }')" \
            "$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$_task/status")"
    done
}

# measure PHASE SECONDS: samples every $interval seconds over SECONDS, the first at once;
# the CPU share of each of velmar.exe's threads over the phase goes to threads.txt.
measure() {
    thread_ticks "$velmar_pid" >"threads-$1.start"
    thread_ticks "$native_pid" >"native-threads-$1.start"
    sample "$1"
    _elapsed=0
    while [ $_elapsed -lt "$2" ]; do
        _step=$interval
        [ $((_elapsed + _step)) -gt "$2" ] && _step=$(($2 - _elapsed))
        sleep "$_step"
        _elapsed=$((_elapsed + _step))
        kill -0 "$velmar_pid" 2>/dev/null || e2e_fail "velmar.exe ended during the $1 phase"
        kill -0 "$native_pid" 2>/dev/null || e2e_fail "velmar ended during the $1 phase"
        sample "$1"
    done
    thread_ticks "$velmar_pid" >"threads-$1.end"
    thread_ticks "$native_pid" >"native-threads-$1.end"
    for _program in velmar.exe velmar; do
        _prefix=threads
        [ $_program = velmar ] && _prefix=native-threads
        awk -v phase="$1" -v seconds="$2" -v hz="$hertz" -v program=$_program \
            'NR == FNR { ticks[$1] = $2; wakes[$1] = $3; next }
            { printf "%s: %s thread %s %.3f %% of one core, %.1f wake-ups/s\n", phase, program, $1,
                100 * ($2 - ticks[$1]) / hz / seconds, ($3 - wakes[$1]) / seconds }' \
            "$_prefix-$1.start" "$_prefix-$1.end" >>threads.txt
    done
}

e2e_new_prefix "$E2E_DIR/prefix"
e2e_map_port COM1 "$link"
e2e_start_wineserver
e2e_start_xvfb

# Frames from the moment the program has configured the port; the pty stays open and silent
# afterwards for the idle phase.
stream_seconds=$((warmup_seconds + capture_seconds))
# shellcheck disable=SC2086 # the signal's options are words
e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 60 --copy "$E2E_DIR/sent.bin" \
    --write-interval "$write_interval" $COST_SIGNAL --seed 11 \
    --duration "$stream_seconds" --hold $((idle_seconds + 60))
"$VELMAR_TOOLS/example_consumer" --watch "$E2E_DIR/audio.dat" --capture "$E2E_DIR/capture.raw" --quiet \
    >"$E2E_DIR/consumer.out" 2>&1 &
e2e_track $!

# shellcheck disable=SC2086 # the options are words
e2e_start_exe "$E2E_DIR/velmar.out" "$velmar_exe" $options
e2e_wait_until 60 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
velmar_pid=$(velmar_process)

# The Linux program, in a folder of its own (its instance socket is named after its port).
native_dir="$E2E_DIR/native"
mkdir -p "$native_dir"
cost_start_simulator "$native_dir" --wait-for-115200 --wait-timeout 60 --write-interval "$write_interval" \
    --seed 12 --duration "$stream_seconds" --hold $((idle_seconds + 60))
cost_start_velmar "$native_dir" "$velmar_native" "$options"
native_pid=$COST_VELMAR_PID
# What velmar's wake-ups alone cost here: its 100 ms cycle, and that cycle with the reader's
# 20 ms passes while bytes flow. A busy or virtual machine makes every wake-up dearer.
"$wakeup_floor" 100 &
tick_floor_pid=$!
e2e_track "$tick_floor_pid"
"$wakeup_floor" 100 20 &
capture_floor_pid=$!
e2e_track "$capture_floor_pid"
e2e_log "streaming; velmar.exe is process $velmar_pid, wineserver $E2E_WINESERVER_PID, velmar $native_pid"
sleep "$warmup_seconds"

: >samples.txt
# CPU time per process is what counts, but a busy machine makes every wake-up dearer: say so.
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "the simulator writes the frames due every $write_interval ms"
echo "options of both programs: ${options:-none}"
echo "phase time velmar.exe_ticks velmar.exe_rss_kib wineserver_ticks wineserver_rss_kib velmar_ns velmar_rss_kib" \
    "tick_floor_ns capture_floor_ns velmar_wakeups (ticks of 1/$hertz s)"
measure capture "$capture_seconds"
e2e_wait_until 60 grep -q '^frames' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
# The last frames are through the decoder and the last file handed over within a second or two.
sleep 5
measure idle "$idle_seconds"

cat threads.txt
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "simulator: $(cat "$E2E_DIR/simulator.log")"
echo "handed over and taken by the consumer: $(wc -c <"$E2E_DIR/capture.raw" 2>/dev/null || echo 0) bytes (velmar.exe)," \
    "$(wc -c <"$native_dir/capture.raw" 2>/dev/null || echo 0) bytes (velmar)"
for _archive in "$E2E_DIR/archive" "$native_dir/archive"; do
    [ ! -d "$_archive" ] || echo "archived in $_archive: $(cat "$_archive"/*.sigmf-data 2>/dev/null | wc -c) bytes"
done
awk -v hz="$hertz" '
    !($1 in first) { first[$1] = $0; order[++phases] = $1 }
    { last[$1] = $0 }
    END {
        for (p = 1; p <= phases; ++p) {
            split(first[order[p]], a, " "); split(last[order[p]], b, " ")
            wall = b[2] - a[2]
            printf "%-7s %5.0f s  velmar.exe CPU %.3f %% of one core, RSS %d -> %d KiB;", order[p], wall,
                100 * (b[3] - a[3]) / hz / wall, a[4], b[4]
            printf "  wineserver CPU %.3f %%, RSS %d -> %d KiB;", 100 * (b[5] - a[5]) / hz / wall, a[6], b[6]
            printf "  velmar (Linux) CPU %.4f %%, RSS %d -> %d KiB;", 100 * (b[7] - a[7]) / 1e9 / wall, a[8], b[8]
            printf "  wake-ups alone: every 100 ms %.4f %%, every 100 and 20 ms %.4f %%\n",
                100 * (b[9] - a[9]) / 1e9 / wall, 100 * (b[10] - a[10]) / 1e9 / wall
            printf "%-7s velmar (Linux): %.1f wake-ups/s, CPU above the 100 ms floor %.4f %% of one core\n",
                order[p], (b[11] - a[11]) / wall, 100 * ((b[7] - a[7]) - (b[9] - a[9])) / 1e9 / wall
        }
    }' samples.txt
