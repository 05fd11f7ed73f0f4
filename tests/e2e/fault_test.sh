#!/bin/sh
# fault_test.sh SCENARIO VELMAR_EXE FAULT_PROBE_EXE: velmar.exe under Wine against the frame
# simulator on a pty mapped to COM1, with the example consumer taking the files, while a
# fault is made. Each asserts that the program keeps running (or closes promptly) and that
# what it handed over is exactly replay's output for the bytes sent, in order, with gaps only
# where the fault made samples unrecoverable.
#   consumer-stall      the consumer stops taking files for longer than the file and the ring
#                       hold, then resumes: one gap, then files flow again
#   output-folder       the output folder is missing, then read-only, then writable: files
#                       flow once it is
#   line-cut            the simulator ends (the pty hangs up): little CPU, the window closes
#                       within about a second, everything before the cut intact
#   line-noise          stray and lost bytes in every few frames: the capture equals replay's
#                       decoding of the same bytes, so sampling resumed after every resync
#   forwarded-commands  foreign-tagged, empty, unterminated, oversized and random forwarded
#                       command lines: refused or parsed, the window keeps answering, and
#                       files flow again after a second start restores the options
#   port-returns        the simulator ends and a new one starts on the same link: the program
#                       reopens the port by itself and the new samples follow the old ones
# Environment: E2E_HARNESS, E2E_WORK, E2E_TEMPLATE, VELMAR_TOOLS.
set -eu
. "$E2E_HARNESS"

scenario=$1
velmar_exe=$2
probe_exe=$3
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
    sed -n 's/^files \([0-9]*\) .*/\1/p' "$E2E_DIR/consumer.out" | tail -n 1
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
# decoded from a fresh start and complete to its last frame (replay keeps back the frames of
# an unfinished chunk, so a chunk's worth of padding frames follows, and is cut off again).
reference() {
    out=$1
    shift
    : >"$out"
    for copy in "$@"; do
        frames=$(( $(wc -c <"$copy") / 4 ))
        cp "$copy" "$E2E_DIR/padded.bin"
        head -c $((4 * 1100)) /dev/zero | tr '\000' '\377' >>"$E2E_DIR/padded.bin"
        "$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/padded.raw" "$E2E_DIR/padded.bin" 2>>"$E2E_DIR/replay.log"
        head -c $((frames * 4)) "$E2E_DIR/padded.raw" >>"$out"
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

case $scenario in
consumer-stall)
    # Files of at most 8 KiB (2048 samples) and a ring of 4096: a 6 s stall loses samples.
    start_line
    start_simulator "$E2E_DIR/sent.bin" --duration 14 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=2k /maxsize=8k
    sleep 3
    [ "$(captured_bytes)" -gt 0 ] || e2e_fail "no file handed over before the stall"
    kill -STOP "$CONSUMER_PID"
    e2e_log "consumer stalled"
    sleep 6
    alive "the consumer's stall"
    kill -CONT "$CONSUMER_PID"
    e2e_log "consumer resumed"
    wait_for_capture_growth 5 || e2e_fail "no file handed over after the consumer resumed"
    e2e_wait_until 30 grep -q frames "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
    sleep 2
    alive "the streaming after the stall"
    close_velmar
    stop_consumer
    # About 10 s of the 14 s at 2500 samples/s reach the capture, around one gap.
    check_capture 1 20000 "$E2E_DIR/sent.bin"
    [ "$gaps" -eq 1 ] || e2e_fail "the stall outlasted the buffer, yet the capture has no gap"
    ;;
output-folder)
    start_line
    start_simulator "$E2E_DIR/sent.bin" --duration 14 --hold 30
    start_consumer "$E2E_DIR/out/audio.dat"
    start_velmar /of=out/audio.dat /minsize=2k
    sleep 3
    alive "a missing output folder"
    mkdir "$E2E_DIR/out"
    if chattr +i "$E2E_DIR/out" 2>/dev/null; then
        e2e_log "output folder read-only"
    else
        # Without the immutable flag (root writes through permission bits), a plain file in
        # the folder's place is just as unwritable.
        rmdir "$E2E_DIR/out"
        : >"$E2E_DIR/out"
        e2e_log "output folder blocked by a file"
    fi
    sleep 3
    alive "a read-only output folder"
    [ "$(captured_bytes)" -eq 0 ] || e2e_fail "files were handed over into an unwritable folder"
    if [ -d "$E2E_DIR/out" ]; then chattr -i "$E2E_DIR/out"; else rm "$E2E_DIR/out" && mkdir "$E2E_DIR/out"; fi
    e2e_log "output folder writable"
    wait_for_capture_growth 5 || e2e_fail "no file handed over once the folder was writable"
    sleep 3
    alive "the recovery"
    close_velmar
    stop_consumer
    # The samples of the unwritable seconds are lost at the start; the rest is intact.
    check_capture 1 7000 "$E2E_DIR/sent.bin"
    ;;
line-cut)
    start_line
    start_simulator "$E2E_DIR/sent.bin" --duration 4
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=1k
    e2e_wait_until 30 sh -c "! kill -0 $E2E_SIMULATOR_PID" || e2e_fail "the simulator did not end"
    e2e_log "line cut"
    sleep 1
    before=$(cpu_ticks)
    sleep 3
    after=$(cpu_ticks)
    ticks=$(getconf CLK_TCK)
    e2e_log "CPU over 3 s after the cut: $((after - before)) of $((3 * ticks)) ticks"
    [ $((after - before)) -le $((3 * ticks / 5)) ] || e2e_fail "the program keeps a core busy after the line was cut"
    alive "the cut line"
    close_velmar
    stop_consumer
    # Bytes in flight at the cut may be lost, and the last unfinished file is kept back.
    check_capture 0 5000 "$E2E_DIR/sent.bin"
    ;;
line-noise)
    start_line
    start_simulator "$E2E_DIR/sent.bin" --duration 8 --hold 30 --stray-every 3 --stray-byte 254 --lose-every 5
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=1k
    e2e_wait_until 30 grep -q frames "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
    sleep 2
    alive "the noisy line"
    close_velmar
    stop_consumer
    # One wrong sample per damaged frame, exactly as replay decodes the same bytes; no gap.
    check_capture 0 12000 "$E2E_DIR/sent.bin"
    ;;
forwarded-commands)
    start_line
    start_simulator "$E2E_DIR/sent.bin" --duration 40 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=1k
    probe forward 20261217 300 >"$E2E_DIR/forward.out"
    cat "$E2E_DIR/forward.out" >&2
    for refused in foreign_tag zero_tag; do
        [ "$(e2e_value "$E2E_DIR/forward.out" $refused)" = 0 ] || e2e_fail "$refused was not refused"
    done
    for taken in empty unterminated oversized; do
        [ "$(e2e_value "$E2E_DIR/forward.out" $taken)" = 1 ] || e2e_fail "$taken was not parsed"
    done
    [ "$(e2e_value "$E2E_DIR/forward.out" no_data)" != -1 ] || e2e_fail "a message without data got no answer"
    [ "$(e2e_value "$E2E_DIR/forward.out" random_unanswered)" = 0 ] || e2e_fail "random messages went unanswered"
    [ "$(e2e_value "$E2E_DIR/forward.out" responsive)" = 1 ] || e2e_fail "the window stopped answering"
    alive "the forwarded command lines"
    # A second start hands its options over (the real sender) and restores a working output.
    wine "$velmar_exe" /of=audio.dat /dt=2 /gain=1 /minsize=1k /maxsize=64k /ch=2 /signed=0 >>"$E2E_DIR/wine.log" 2>&1 ||
        e2e_fail "the second start did not end cleanly"
    : >"$E2E_DIR/capture.raw"
    wait_for_capture_growth 10 || e2e_fail "no file handed over after the options were restored"
    alive "the restored options"
    close_velmar
    stop_consumer
    ;;
port-returns)
    start_line
    start_simulator "$E2E_DIR/first.bin" --duration 3
    first_pid=$E2E_SIMULATOR_PID
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=1k
    e2e_wait_until 30 sh -c "! kill -0 $first_pid" || e2e_fail "the first simulator did not end"
    e2e_log "first line gone"
    sleep 2
    alive "the lost line"
    # The new simulator sends only once the program has opened and configured the port again.
    start_simulator "$E2E_DIR/second.bin" --duration 5 --hold 30
    e2e_wait_until 50 sh -c "[ \$(grep -c '^frames' '$E2E_DIR/simulator.log') -ge 2 ]" ||
        e2e_fail "the program did not open the port again"
    e2e_log "second line streamed: $(tail -n 1 "$E2E_DIR/simulator.log")"
    sleep 2
    close_velmar
    stop_consumer
    # The old samples, then the new ones from the first sync byte on; at most the bytes in
    # flight at the hang-up are missing between them.
    check_capture 1 10000 "$E2E_DIR/first.bin" "$E2E_DIR/second.bin"
    first_samples=$(( $(wc -c <"$E2E_DIR/first.bin") / 4 ))
    end=$(sed -n 's/^end //p' "$E2E_DIR/check.out")
    [ "$end" -ge $((first_samples + 8000)) ] || e2e_fail "too few samples of the new line arrived (up to $end)"
    ;;
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "passed"
