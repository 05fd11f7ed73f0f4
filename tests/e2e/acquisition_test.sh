#!/bin/sh
# acquisition_test.sh SCENARIO: serial acquisition under Wine against the frame simulator on
# a pty mapped to COM1, driven by acquisition_probe.exe.
#   stream            every frame byte sent is counted, and the drained samples equal replay's
#                     output for the same bytes (stray and lost bytes included); the stop
#                     returns 1 within about a second and closes the port
#   stream-decimated  the same with decimation, mix-down, signed scaling and small chunks
#   missing-port      a port that does not exist: the launch fails and leaves nothing open
#   relaunch          a launch reopens a port that is already open, a launch after a stop
#                     reads again, and a chunk size above 4096 is limited to 4096 when
#                     the reader starts
#   line-lost         the simulator ends mid-run (the pty hangs up): the reader does not
#                     spin, and the stop still returns within about a second
# Environment: E2E_HARNESS, E2E_WORK, E2E_TEMPLATE, VELMAR_TOOLS, VELMAR_PROBE.
set -eu
. "$E2E_HARNESS"

scenario=$1
e2e_init "$E2E_WORK"
[ -x "$VELMAR_TOOLS/frame_simulator" ] && [ -x "$VELMAR_TOOLS/replay" ] ||
    e2e_fail "native tools missing in $VELMAR_TOOLS (build the release preset)"

link="$E2E_DIR/com1"
out="$E2E_DIR/probe.out"
signal="--tone 1:50:1500 --tone 2:130:800 --noise 1:8 --noise 2:8 --seed 7"

expect() {
    actual=$(e2e_value "$out" "$1")
    [ "$actual" = "$2" ] || e2e_fail "$1 is '$actual', expected '$2' (see $out)"
}

expect_at_most() {
    actual=$(e2e_value "$out" "$1")
    [ -n "$actual" ] && [ "$actual" -le "$2" ] || e2e_fail "$1 is '$actual', expected at most $2 (see $out)"
}

expect_at_least() {
    actual=$(e2e_value "$out" "$1")
    [ -n "$actual" ] && [ "$actual" -ge "$2" ] || e2e_fail "$1 is '$actual', expected at least $2 (see $out)"
}

# A stop that polls every 50 ms returns within 1 s plus Wine's scheduling slack.
expect_prompt_stop() {
    expect "${1}stop" 1
    expect_at_most "${1}stop_ms" 1200
    expect "${1}port_open_after_stop" 0
}

prepare_com1() {
    e2e_log "prefix"
    e2e_new_prefix "$E2E_DIR/prefix"
    e2e_map_port COM1 "$link"
    e2e_start_wineserver
}

# stream_and_compare PROBE_ARGS REPLAY_ARGS: 2 s of frames from the moment the probe has
# configured the port. Then the line stays busy with fill bytes (0x00, skipped by the
# decoder): Wine keeps the last part of a read back while the line is silent.
stream_and_compare() {
    prepare_com1
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 2 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal --stray-every 97 --lose-every 331
    e2e_log "probe"
    e2e_run_exe 40 "$out" "$VELMAR_PROBE" --seconds 4 --samples "$E2E_DIR/probe.f64" $1
    cat "$out" >&2
    expect launch 1
    frame_bytes=$(sed -n 's/^frames [0-9]* bytes \([0-9]*\) .*/\1/p' "$E2E_DIR/simulator.log")
    [ -n "$frame_bytes" ] && [ "$frame_bytes" -ge 20000 ] || e2e_fail "the simulator sent no 2 s of frames"
    # Every frame byte, and no more than was sent.
    expect_at_least bytes "$frame_bytes"
    expect_at_most bytes "$(wc -c <"$E2E_DIR/sent.bin")"
    "$VELMAR_TOOLS/replay" --format 6 --output "$E2E_DIR/replay.f64" $2 "$E2E_DIR/sent.bin" 2>"$E2E_DIR/replay.log"
    expect samples "$(sed -n 's/.* samples \([0-9]*\) .*/\1/p' "$E2E_DIR/replay.log")"
    cmp "$E2E_DIR/probe.f64" "$E2E_DIR/replay.f64" >&2 || e2e_fail "the drained samples differ from replay's"
    expect_prompt_stop ""
}

case $scenario in
stream)
    stream_and_compare "" ""
    ;;
stream-decimated)
    stream_and_compare "--dec 6 --fc 120 --signed --chunk 256" "--dec 6 --fc 120 --signed --chunk 256"
    ;;
missing-port)
    e2e_new_prefix "$E2E_DIR/prefix"
    e2e_start_wineserver
    e2e_run_exe 30 "$out" "$VELMAR_PROBE" --port COM9 --seconds 0
    cat "$out" >&2
    expect launch 0
    expect port_open 0
    expect bytes 0
    expect_prompt_stop ""
    ;;
relaunch)
    prepare_com1
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 $signal
    e2e_run_exe 40 "$out" "$VELMAR_PROBE" --seconds 1.5 --relaunch --chunk 5000 --open-first
    cat "$out" >&2
    expect open_first 1
    expect launch 1
    expect chunk_after 4096
    expect_at_least bytes 4000
    expect_prompt_stop ""
    expect again_launch 1
    expect_at_least again_bytes 4000
    expect_prompt_stop again_
    ;;
line-lost)
    prepare_com1
    # The line hangs up once the probe has launched and the frames are through, however long a
    # loaded machine takes to start the probe under Wine.
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 120 --duration 1 --hold 120 $signal
    e2e_start_exe "$out" "$VELMAR_PROBE" --seconds 8
    e2e_wait_until 120 grep -q '^launch ' "$out" || e2e_fail "the probe did not launch"
    e2e_wait_until 30 grep -q '^frames' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not send"
    e2e_stop_pid "$E2E_SIMULATOR_PID"
    sleep 0.5
    # The reader's passes run partly in the Wine server: count both processes.
    before=$(( $(e2e_cpu_ticks "$E2E_EXE_PID") + $(e2e_cpu_ticks "$E2E_WINESERVER_PID") ))
    sleep 2
    after=$(( $(e2e_cpu_ticks "$E2E_EXE_PID") + $(e2e_cpu_ticks "$E2E_WINESERVER_PID") ))
    ticks=$(getconf CLK_TCK)
    e2e_log "CPU time over 2 s after the hang-up: $((after - before)) of $((2 * ticks)) ticks"
    e2e_wait_until 30 sh -c "! kill -0 $E2E_EXE_PID" || e2e_fail "the probe did not end"
    cat "$out" >&2
    expect launch 1
    # Bytes still in flight when the line hangs up may be lost; most arrive.
    expect_at_least bytes 8000
    # A reader retrying at once burns a whole core here; pausing between tries, a few percent.
    [ $((after - before)) -le $((ticks * 2 / 5)) ] || e2e_fail "the reader spins after the line hung up"
    expect_prompt_stop ""
    ;;
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "passed"
