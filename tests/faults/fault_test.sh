#!/bin/sh
# fault_test.sh SCENARIO VELMAR: one fault a station meets, injected while the Linux program
# archives at /dec=1 from the frame simulator's pty; the archive is then held against the
# frames the simulator really sent and their schedule (recording_check.py), not against our
# decoder. Each run's port is a link of its own, so its instance meets no other test's.
#   stall-lossless  velmar stopped (SIGSTOP) for 8 s while the line held or waited with every
#                 frame: no loss annotated, every capture dated within its stated uncertainty,
#                 the stall in the event log
#   stall-overflow  stopped for 20 s while the line never waits and drops what the pty cannot
#                 hold: the drop annotated once, as the line's, placed and counted to within
#                 ten frames (4 ms); the captures on both sides of it dated within their
#                 uncertainties
#   stale-restart  velmar killed, and started again 4 s later while the pty still held frames
#                 of that time: the new recording begins with frames that came after its start,
#                 dated within its uncertainty, with nothing annotated
#   write-stall   the hand-off's folder (with /meta=1) frozen for 3 s, as an SD card stalls its
#                 writes, while the archive is elsewhere: the line is read on, nothing is put on
#                 the line, the archive's own losses (the cycle waited on the frozen folder) are
#                 exactly the samples missing, and every capture is dated within its uncertainty;
#                 the consumer takes files again afterwards (needs root, for a file system to
#                 freeze: skipped otherwise)
# Environment: E2E_HARNESS, E2E_WORK, VELMAR_TOOLS.
set -eu

scenario=$1
velmar=$2
. "$E2E_HARNESS"
here=$(cd "$(dirname "$0")" && pwd)
# A frozen file system an interrupted run left mounted would keep its work directory.
umount -l "$E2E_WORK/out" 2>/dev/null || true
e2e_init "$E2E_WORK"
cd "$E2E_DIR"
python=$(numpy_python) || e2e_fail "no python3 with numpy"
link="$E2E_DIR/line"
# Noise makes every stretch of samples unique, so that the recording is found among the frames.
signal="--tone 1:50:1500 --tone 2:130:800 --noise 1:20 --noise 2:20 --seed 11"

# start_line ARGS...: the simulator, streaming once velmar has configured the port, with its
# copy of what the pty took and its schedule.
start_line() {
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent.bin" \
        --report "$E2E_DIR/schedule.report" --hold 30 $signal "$@"
}

# start_velmar FOLDER [OPTIONS...]: velmar archiving into FOLDER (in the work directory), no
# hand-off unless OPTIONS ask for one; waits until the line streams. The names are relative: the
# work directory's path may be long.
start_velmar() {
    _folder=$1
    shift
    "$velmar" /port=./line /dec=1 /handoff=0 "/archive=$_folder" /rotate=3600 /log=events.log "$@" \
        >>"$E2E_DIR/velmar.out" 2>>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 30 test -s "$E2E_DIR/sent.bin" || e2e_fail "the line never streamed"
}

# stall SECONDS: velmar does not run for SECONDS, as on a machine that stalls.
stall() {
    kill -STOP "$VELMAR_PID"
    sleep "$1"
    kill -CONT "$VELMAR_PID"
    e2e_log "velmar stopped for $1 s"
}

# finish: once the simulator has sent its last frame and a few ticks have passed, SIGTERM; velmar
# ends within 10 s with 0.
finish() {
    e2e_wait_until 60 grep -q '^frames' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
    sleep 2
    kill -TERM "$VELMAR_PID"
    e2e_wait_until 10 sh -c "! kill -0 $VELMAR_PID" || e2e_fail "velmar did not end after SIGTERM"
    _status=0
    wait "$VELMAR_PID" || _status=$?
    [ "$_status" -eq 0 ] || e2e_fail "velmar ended with $_status: $(tail -n 5 "$E2E_DIR/velmar.err")"
}

# check_archive FOLDER DROPS: the archive against what was sent.
check_archive() {
    "$python" "$here/recording_check.py" "$1" "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" "$2" \
        >"$E2E_DIR/check.out" 2>&1 || e2e_fail "the archive: $(cat "$E2E_DIR/check.out")"
    e2e_log "$(tr '\n' ';' <"$E2E_DIR/check.out")"
}

case $scenario in
stall-lossless)
    start_line --duration 26
    start_velmar archive
    sleep 12
    stall 8
    finish
    grep -q 'velmar did not run for [789]\.[0-9] s' "$E2E_DIR/events.log" ||
        e2e_fail "the event log does not tell the stall: $(cat "$E2E_DIR/events.log")"
    check_archive "$E2E_DIR/archive" -
    ;;
stall-overflow)
    # Frame by frame, as a UART delivers them: a drop is then placed to the frame.
    start_line --duration 36 --write-interval 0.4 --never-block "$E2E_DIR/drops.txt"
    start_velmar archive
    sleep 10
    stall 20
    finish
    [ -s "$E2E_DIR/drops.txt" ] || e2e_fail "the line dropped nothing: no overflow was made"
    e2e_log "the line dropped: $(tr '\n' ';' <"$E2E_DIR/drops.txt")"
    # Where the backlog ended is told by the time it took to read it: the frames the line passed
    # on meanwhile are a few milliseconds' worth.
    TOLERANCE=10 check_archive "$E2E_DIR/archive" "$E2E_DIR/drops.txt"
    ;;
stale-restart)
    start_line --duration 26 --never-block "$E2E_DIR/drops.txt"
    start_velmar first
    sleep 6
    kill -KILL "$VELMAR_PID"
    wait "$VELMAR_PID" 2>/dev/null || true
    sleep 4
    start_velmar archive
    finish
    check_archive "$E2E_DIR/archive" "$E2E_DIR/drops.txt"
    ;;
write-stall)
    [ "$(id -u)" -eq 0 ] || { e2e_log "skipped: freezing a file system needs root"; exit 77; }
    truncate -s 128M "$E2E_DIR/fs.img"
    mkfs.ext4 -q -F "$E2E_DIR/fs.img"
    mkdir "$E2E_DIR/out"
    mount -o loop "$E2E_DIR/fs.img" "$E2E_DIR/out" || { e2e_log "skipped: no loop device to mount"; exit 77; }
    trap 'status=$?; fsfreeze -u "$E2E_DIR/out" 2>/dev/null || true; e2e_cleanup; umount -l "$E2E_DIR/out" || true; exit $status' EXIT
    start_line --duration 24
    "$VELMAR_TOOLS/example_consumer" --watch out/audio.dat --capture "$E2E_DIR/capture.raw" \
        --meta out/taken-meta --quiet >"$E2E_DIR/consumer.out" 2>&1 &
    e2e_track $!
    start_velmar archive /handoff=1 /meta=1 /of=out/audio.dat
    sleep 10
    fsfreeze -f "$E2E_DIR/out"
    sleep 3
    fsfreeze -u "$E2E_DIR/out"
    e2e_log "the hand-off's folder was frozen for 3 s"
    taken=$(wc -c <"$E2E_DIR/capture.raw")
    e2e_wait_until 10 sh -c "[ \$(wc -c <'$E2E_DIR/capture.raw') -gt $taken ]" ||
        e2e_fail "the consumer takes no file after the folder thawed"
    finish
    if grep -i 'silent\|did not run' "$E2E_DIR/events.log" >&2; then
        e2e_fail "a wait for the disk was taken for the line's silence or a stall"
    fi
    check_archive "$E2E_DIR/archive" -
    ;;
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "$scenario passed"
