# Shared part of the fault and long-run tests: source it after setting velmar_exe and
# probe_exe. Sets up the work directory (cleaned up on exit), and gives the functions that
# start the line, the simulator, the consumer and the program, close it, and check the
# capture against replay.
. "$E2E_HARNESS"
here=$(cd "$(dirname "$0")" && pwd)

# An immutable folder (the read-only case) would stop the harness from emptying the work
# directory: make sure none is left from an interrupted run, now and at the end.
release_folders() {
    [ -d "$E2E_WORK/out" ] && chattr -i "$E2E_WORK/out" 2>/dev/null
    return 0
}
release_folders
e2e_init "$E2E_WORK"
trap 'status=$?; release_folders; e2e_cleanup; exit $status' EXIT
[ -x "$VELMAR_TOOLS/frame_simulator" ] && [ -x "$VELMAR_TOOLS/replay" ] && [ -x "$VELMAR_TOOLS/example_consumer" ] ||
    e2e_fail "native tools missing in $VELMAR_TOOLS (build the release preset)"
cd "$E2E_DIR"

link="$E2E_DIR/com1"
# Noise makes every stretch of samples unique, so that a run is found again after a gap.
signal="--tone 1:50:1500 --tone 2:130:800 --noise 1:20 --noise 2:20 --seed 11"

probe() {
    wine "$probe_exe" "$@" 2>>"$E2E_DIR/wine.log" | tr -d '\r'
}

# start_line: a prefix with COM1 mapped to the simulator's link, its server, and a display.
start_line() {
    e2e_new_prefix "$E2E_DIR/prefix"
    e2e_map_port COM1 "$link"
    e2e_start_wineserver
    e2e_start_xvfb
}

# start_simulator COPY ARGS...: frames once the program has configured the port, every byte
# sent also in COPY.
start_simulator() {
    copy=$1
    shift
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 45 --copy "$copy" $signal "$@"
}

# start_consumer WATCH: the example consumer, appending to capture.raw.
start_consumer() {
    "$VELMAR_TOOLS/example_consumer" --watch "$1" --capture "$E2E_DIR/capture.raw" --poll-ms 20 --quiet \
        >"$E2E_DIR/consumer.out" 2>&1 &
    CONSUMER_PID=$!
    e2e_track "$CONSUMER_PID"
}

stop_consumer() {
    e2e_stop_pid "$CONSUMER_PID"
    e2e_log "consumer: $(cat "$E2E_DIR/consumer.out")"
}

# start_velmar OPTIONS...: the program in the work directory; waits for its window, and for
# the simulator to start sending (once it has seen the port configured).
start_velmar() {
    e2e_start_exe "$E2E_DIR/velmar.out" "$velmar_exe" "$@"
    VELMAR_PID=$E2E_EXE_PID
    probe wait 30 >/dev/null || e2e_fail "no main window within 30 s"
    e2e_wait_until 40 test -s "$copy" || e2e_fail "the simulator never started sending"
    e2e_log "window up, line streaming"
}

alive() {
    kill -0 "$VELMAR_PID" 2>/dev/null || e2e_fail "the program ended during: $1"
}

# close_velmar: close the window as its close box does. The program stops its reader within
# about a second; Wine then waits up to 2 s for a window manager to confirm that the window
# is withdrawn, which never comes on a bare Xvfb. So the window must be gone within 3.2 s.
close_velmar() {
    closed=$(probe close 10 | sed -n 's/^closed_ms //p')
    e2e_log "window closed after ${closed:-?} ms"
    [ -n "$closed" ] && [ "$closed" -le 3200 ] || e2e_fail "the window took ${closed:-more than 10000} ms to close"
    e2e_wait_until 10 sh -c "! kill -0 $VELMAR_PID" || e2e_fail "the process did not end after its window closed"
}

files_taken() {
    sed -n 's/^\([^ ]* \)\{0,1\}files \([0-9]*\) .*/\2/p' "$E2E_DIR/consumer.out" | tail -n 1
}

captured_bytes() {
    [ -f "$E2E_DIR/capture.raw" ] && wc -c <"$E2E_DIR/capture.raw" || echo 0
}

# wait_for_capture_growth SECONDS: the capture grows within SECONDS.
wait_for_capture_growth() {
    start=$(captured_bytes)
    e2e_wait_until "$1" sh -c "[ \$(wc -c <'$E2E_DIR/capture.raw' 2>/dev/null || echo 0) -gt $start ]"
}

# reference OUT COPY...: replay's 16-bit samples for the bytes of each COPY in turn, each
# decoded from a fresh start and complete to its last frame (replay enters the frames still
# staged at the end, as the program does as it ends).
reference() {
    out=$1
    shift
    : >"$out"
    for copy in "$@"; do
        "$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/copy.raw" "$copy" 2>>"$E2E_DIR/replay.log"
        cat "$E2E_DIR/copy.raw" >>"$out"
    done
}

# check_capture MAX_GAPS MIN_SAMPLES COPY...: the capture is an exact ordered subsequence of
# the reference with at most MAX_GAPS gaps and at least MIN_SAMPLES samples.
check_capture() {
    max_gaps=$1
    min_samples=$2
    shift 2
    reference "$E2E_DIR/reference.raw" "$@"
    python3 "$here/fault_subsequence.py" "$E2E_DIR/reference.raw" "$E2E_DIR/capture.raw" 4 >"$E2E_DIR/check.out" ||
        e2e_fail "the capture is not an ordered subsequence of replay's output: $(tail -n 1 "$E2E_DIR/check.out")"
    gaps=$(sed -n 's/^gaps //p' "$E2E_DIR/check.out")
    samples=$(sed -n 's/^captured_samples //p' "$E2E_DIR/check.out")
    e2e_log "capture: $samples samples in $(grep -c '^run' "$E2E_DIR/check.out") runs, $gaps gaps; $(grep '^run' "$E2E_DIR/check.out" | tr '\n' ';')"
    [ "$gaps" -le "$max_gaps" ] || e2e_fail "$gaps gaps in the capture, at most $max_gaps expected"
    [ "$samples" -ge "$min_samples" ] || e2e_fail "only $samples samples captured, at least $min_samples expected"
}

cpu_ticks() {
    echo $(( $(e2e_cpu_ticks "$VELMAR_PID") + $(e2e_cpu_ticks "$E2E_WINESERVER_PID") ))
}
