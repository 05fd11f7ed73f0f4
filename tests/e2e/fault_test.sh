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
#   line-noise          random bytes, then frames with stray and lost bytes in every few: the
#                       capture equals replay's decoding of the same bytes, so sampling resumed
#                       after every resynchronisation
#   forwarded-commands  foreign-tagged, empty, unterminated, oversized and random forwarded
#                       command lines: refused or parsed, the window keeps answering, and
#                       files flow again after a second start restores the options
#   port-returns        the simulator ends and a new one starts on the same link: the program
#                       reopens the port by itself and the new samples follow the old ones
#   consumer-busy       example_consumer.exe finds the output file held by another process (on
#                       Windows a rename holds it for a moment): it waits and takes it whole
# Environment: E2E_HARNESS, E2E_WORK, E2E_TEMPLATE, VELMAR_TOOLS.
set -eu

scenario=$1
velmar_exe=$2
probe_exe=$3
consumer_exe=$4
. "$(dirname "$0")/fault_common.sh"

case $scenario in
consumer-busy)
    start_line
    mkdir "$E2E_DIR/busy"
    cd "$E2E_DIR/busy"
    printf 'a handed-over file, held for a moment' >audio.dat
    cp audio.dat expected.dat
    e2e_start_exe "$E2E_DIR/hold.out" "$probe_exe" hold audio.dat 1500
    e2e_wait_until 20 grep -q held "$E2E_DIR/hold.out" || e2e_fail "the probe did not hold the file"
    e2e_run_exe 20 "$E2E_DIR/consumer-exe.out" "$consumer_exe" --watch audio.dat --capture capture.raw --count 1 ||
        e2e_fail "example_consumer.exe gave up on a held file: $(tr -d '\r' <"$E2E_DIR/consumer-exe.out") $(tail -n 2 "$E2E_DIR/wine.log")"
    cmp -s capture.raw expected.dat || e2e_fail "the held file was not taken whole"
    [ ! -e audio.dat ] || e2e_fail "the held file was not removed once taken"
    e2e_log "example_consumer.exe waited for the held file and took it"
    ;;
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
    # First a line of nothing but random bytes, which hangs up; then, on the same link, frames
    # with a stray byte after every third and a byte lost in every fifth.
    start_line
    python3 "$here/fault_random_line.py" "$link" "$E2E_DIR/random.bin" 3 20261217 2>>"$E2E_DIR/random.log" &
    random_pid=$!
    e2e_track "$random_pid"
    e2e_wait_until 10 test -L "$link" || e2e_fail "the random line made no pty"
    copy="$E2E_DIR/random.bin"
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=1k
    e2e_wait_until 30 sh -c "! kill -0 $random_pid" || e2e_fail "the random line did not end"
    alive "the random bytes"
    start_simulator "$E2E_DIR/sent.bin" --duration 8 --hold 30 --stray-every 3 --stray-byte 254 --lose-every 5
    e2e_wait_until 60 grep -q frames "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
    sleep 2
    alive "the noisy line"
    close_velmar
    stop_consumer
    # Exactly what replay decodes from the same bytes: one wrong sample per damaged frame, and
    # at most the bytes in flight at the hang-up missing between the two lines.
    check_capture 1 15000 "$E2E_DIR/random.bin" "$E2E_DIR/sent.bin"
    end=$(sed -n 's/^end //p' "$E2E_DIR/check.out")
    [ "$end" -ge 15000 ] || e2e_fail "too few samples of the framed line arrived (up to $end)"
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
