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
#                 50 frames (20 ms); the captures on both sides of it dated within their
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
#   archive-full  the archive on a small file system (tmpfs; needs root) that an old recording
#                 has filled to below the free-room floor, with /keepsize=30M: the retention
#                 removes it and the archive records; then a file takes the room for 4 s: the archive
#                 pauses and resumes by itself, and the log's count of samples not archived is
#                 the books' (an archive that ran the retention only when a recording opened
#                 stayed paused for good)
#   output-folder-remade  velmar started in a folder of its own with the relative "/of=audio.dat"
#                 and no consumer; the folder removed for 3 s and made again: velmar writes its
#                 temporary file there again (the samples from then to the end, as sent), and its
#                 status names the failure while it lasts without flapping
#   temp-file-removed  the hand-off with "/minsize=64k /maxsize=0" to a consumer: its open
#                 temporary file removed (velmar puts what it held there again: nothing lost),
#                 later removed and a folder put in its place for 3 s (its samples lost, and
#                 counted); what the consumer took and what is left is what was sent less exactly
#                 the books' losses, and no folder is handed over
#   stop-unconsumed  the hand-off with "/maxsize=8k" and no consumer, stopped by SIGTERM: the
#                 samples in memory that no file could take are counted lost (not_consumed),
#                 and the two files hold the rest, as sent
#   two-boards    two velmars on two lines started in one folder with the same output name, a
#                 consumer taking it: the second refuses the name another velmar holds (status,
#                 log, standard error; nothing written there), so the consumer gets the first
#                 board's frames only, every one; given a name of its own (forwarded /of), the
#                 second writes its board's frames there
#   consumer-other-fs  the hand-off with /meta=1 to example_consumer whose metadata folder is on
#                 another file system (tmpfs; needs root): it copies them there and takes every
#                 file with its metadata, and the hand-off loses nothing
# Environment: E2E_HARNESS, E2E_WORK, VELMAR_TOOLS; FAULT_RANDOM: random timings (see pause).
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
    "$velmar" /port=./line /dec=1 /handoff=0 "/archive=$_folder" /rotate=3600 /log=events.log \
        /metrics=velmar.prom "$@" \
        >>"$E2E_DIR/velmar.out" 2>>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 30 test -s "$E2E_DIR/sent.bin" || e2e_fail "the line never streamed"
}

# pause SECONDS: the time until the next step of a fault; with FAULT_RANDOM set (scripts/faults
# --long), anywhere from 3/4 to 5/4 of it, and the log says how long.
pause() {
    if [ -n "${FAULT_RANDOM:-}" ]; then
        _seconds=$(awk -v s="$1" 'BEGIN { srand(); printf "%.2f", s * (0.75 + rand() / 2) }')
        e2e_log "pause of $_seconds s"
        sleep "$_seconds"
    else
        sleep "$1"
    fi
}

# mount_tmpfs FOLDER SIZE: a small file system of its own at FOLDER (in the work directory),
# unmounted at the end; skips the case without root.
mount_tmpfs() {
    [ "$(id -u)" -eq 0 ] || { e2e_log "skipped: mounting a file system needs root"; exit 77; }
    mkdir "$E2E_DIR/$1"
    mount -t tmpfs -o "size=$2" tmpfs "$E2E_DIR/$1" || { e2e_log "skipped: tmpfs cannot be mounted"; exit 77; }
    trap 'status=$?; e2e_cleanup; umount -l "$E2E_DIR/'"$1"'" || true; exit $status' EXIT
}

# books NAME: the counter NAME of velmar's last metrics file, its causes added up.
books() {
    awk -v name="$1" 'index($0, name "{") == 1 { sum += $NF } END { print sum + 0 }' "$E2E_DIR/velmar.prom"
}

# held_against_sent SENT FILE: FILE (16-bit samples of a hand-off at /dec=1) is what a simulator
# sent (SENT, its copy of the bytes) with whole stretches left out; the runs and counts found are
# in subsequence.out.
held_against_sent() {
    "$python" - "$1" "$E2E_DIR/reference.raw" <<'REFERENCE'
import sys, numpy
frames = numpy.fromfile(sys.argv[1], dtype=numpy.uint8).reshape(-1, 4).astype(int)
sent = numpy.column_stack([frames[:, 1] + 256 * (frames[:, 3] & 15), frames[:, 2] + 256 * (frames[:, 3] >> 4)]) * 8
sent.astype("<i2").tofile(sys.argv[2])
REFERENCE
    "$python" "$here/../e2e/fault_subsequence.py" "$E2E_DIR/reference.raw" "$2" 4 >"$E2E_DIR/subsequence.out" ||
        e2e_fail "$2 is not what was sent: $(cat "$E2E_DIR/subsequence.out")"
}

# subsequence VALUE: a figure of subsequence.out ("captured_samples", "end", ...); "runs" counts
# the runs.
subsequence() {
    if [ "$1" = runs ]; then
        grep -c '^run ' "$E2E_DIR/subsequence.out"
    else
        sed -n "s/^$1 //p" "$E2E_DIR/subsequence.out"
    fi
}

# check_handoff CAPTURE: the hand-off's samples that reached a file (CAPTURE: what the consumer
# took and what was left, in order) are what was sent at /dec=1 with whole stretches left out,
# which add up to exactly the books' losses; the books' written samples are CAPTURE's. Sets
# HANDOFF_LOST.
check_handoff() {
    held_against_sent "$E2E_DIR/sent.bin" "$1"
    _captured=$(subsequence captured_samples)
    _sent=$(subsequence reference_samples)
    HANDOFF_LOST=$(books velmar_handoff_samples_lost_total)
    e2e_log "sent $_sent, in the hand-off's files $_captured, the books say $HANDOFF_LOST lost: $(grep '^velmar_handoff_samples_lost_total' "$E2E_DIR/velmar.prom" | tr '\n' ';')"
    [ $((_captured + HANDOFF_LOST)) = "$_sent" ] ||
        e2e_fail "$((_sent - _captured)) samples are missing, the books say $HANDOFF_LOST lost"
    [ "$(books velmar_handoff_samples_written_total)" = "$_captured" ] ||
        e2e_fail "the books say $(books velmar_handoff_samples_written_total) written, $_captured are in the files"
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

# check_archive FOLDER DROPS: the archive against what was sent, and its books against both.
check_archive() {
    BOOKS="$E2E_DIR/velmar.prom" "$python" "$here/recording_check.py" "$1" "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" "$2" \
        >"$E2E_DIR/check.out" 2>&1 || e2e_fail "the archive: $(cat "$E2E_DIR/check.out")"
    e2e_log "$(tr '\n' ';' <"$E2E_DIR/check.out")"
}

case $scenario in
stall-lossless)
    start_line --duration 26
    start_velmar archive
    pause 12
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
    pause 10
    stall 20
    finish
    [ -s "$E2E_DIR/drops.txt" ] || e2e_fail "the line dropped nothing: no overflow was made"
    e2e_log "the line dropped: $(tr '\n' ';' <"$E2E_DIR/drops.txt")"
    # Where the backlog ended is told by the time it took to read it, less the frames the line
    # passed on meanwhile: the pty passes them on some milliseconds after room is made.
    TOLERANCE=50 check_archive "$E2E_DIR/archive" "$E2E_DIR/drops.txt"
    ;;
stale-restart)
    start_line --duration 26 --never-block "$E2E_DIR/drops.txt"
    start_velmar first
    pause 6
    kill -KILL "$VELMAR_PID"
    wait "$VELMAR_PID" 2>/dev/null || true
    pause 4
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
    pause 10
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
archive-full)
    mount_tmpfs disk 140m
    # A closed recording of a month ago, 60 MB: 80 MB are left free, below the floor of 100 MiB.
    old=$("$python" "$here/old_recording.py" "$E2E_DIR/disk" 30 60000000)
    start_line --duration 26
    start_velmar disk /keepsize=30M
    pause 8
    fallocate -l 50M "$E2E_DIR/disk/filler"
    e2e_log "a file took 50 MB of the archive's disk"
    pause 4
    rm "$E2E_DIR/disk/filler"
    finish
    [ ! -e "$E2E_DIR/disk/$old.sigmf-data" ] || e2e_fail "the old recording was not removed"
    grep -q "archive: removed $old, the archive is kept within 31457280 bytes" "$E2E_DIR/events.log" ||
        e2e_fail "the log does not tell the removal: $(cat "$E2E_DIR/events.log")"
    grep -q 'archive: paused' "$E2E_DIR/events.log" || e2e_fail "the archive did not pause on a disk at the floor"
    said=$(sed -n 's/.*archive: resumed in .*; \([0-9]*\) samples were not archived while paused.*/\1/p' "$E2E_DIR/events.log")
    [ -n "$said" ] || e2e_fail "the archive did not resume: $(cat "$E2E_DIR/events.log")"
    check_archive "$E2E_DIR/disk" -
    paused=$(awk 'index($0, "velmar_archive_samples_lost_total{") == 1 && /cause="paused"/ { print $NF }' "$E2E_DIR/velmar.prom")
    [ "$said" = "$paused" ] || e2e_fail "the log says $said samples were not archived while paused, the books $paused"
    ;;
output-folder-remade)
    start_line --duration 20
    mkdir run
    # In a folder of its own, whose every name but the output's is absolute.
    (cd run && exec "$velmar" "/port=$link" /dec=1 /handoff=1 /of=audio.dat /maxsize=0 "/archive=$E2E_DIR/archive" \
        /rotate=3600 "/log=$E2E_DIR/events.log" "/metrics=$E2E_DIR/velmar.prom" \
        >>"$E2E_DIR/velmar.out" 2>>"$E2E_DIR/velmar.err") &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 30 test -s run/audio.tmp || e2e_fail "no temporary file"
    pause 3
    rm -r run
    pause 3
    mkdir run
    e2e_log "the output folder was removed for 3 s and made again"
    e2e_wait_until 5 test -s run/audio.tmp || e2e_fail "velmar writes no temporary file in the folder made again"
    finish
    statuses=$(sed -n '/status: hand-off rename failed\|status: CreateFile failed/,$p' "$E2E_DIR/events.log" | grep -c '^[^ ]* status:')
    [ "$statuses" -le 3 ] || e2e_fail "the status changed $statuses times: $(grep 'status:' "$E2E_DIR/events.log")"
    # The temporary file holds the samples from some moment after the folder came back to the
    # last frame sent, in a row.
    held_against_sent "$E2E_DIR/sent.bin" run/audio.tmp
    [ "$(subsequence runs)" = 1 ] && [ "$(subsequence end)" = "$(subsequence reference_samples)" ] &&
        [ "$(subsequence captured_samples)" -gt 2500 ] &&
        [ "$(subsequence captured_samples)" -lt "$(subsequence reference_samples)" ] ||
        e2e_fail "the temporary file is not the end of what was sent: $(cat "$E2E_DIR/subsequence.out")"
    check_archive "$E2E_DIR/archive" -
    ;;
temp-file-removed)
    start_line --duration 22
    "$VELMAR_TOOLS/example_consumer" --watch audio.dat --capture "$E2E_DIR/capture.raw" --poll-ms 20 \
        >"$E2E_DIR/consumer.out" 2>&1 &
    consumer=$!
    e2e_track "$consumer"
    start_velmar archive /handoff=1 /minsize=64k /maxsize=0
    pause 3
    rm audio.tmp
    e2e_log "the open temporary file was removed"
    sleep 1
    e2e_wait_until 10 grep -q '^.* file 1:' "$E2E_DIR/consumer.out" || e2e_fail "the consumer took no file"
    pause 2
    rm audio.tmp
    mkdir audio.tmp
    e2e_log "the open temporary file was removed and a folder put in its place"
    sleep 3
    rmdir audio.tmp
    finish
    kill -0 "$consumer" 2>/dev/null || e2e_fail "the consumer ended: $(tail -n 3 "$E2E_DIR/consumer.out")"
    sleep 1
    cat audio.tmp >>"$E2E_DIR/capture.raw"
    check_handoff "$E2E_DIR/capture.raw"
    [ "$HANDOFF_LOST" -gt 0 ] || e2e_fail "a temporary file replaced by a folder for 3 s lost nothing"
    ;;
stop-unconsumed)
    start_line --duration 8
    start_velmar archive /handoff=1 /maxsize=8k
    finish
    cat audio.dat audio.tmp >"$E2E_DIR/capture.raw"
    check_handoff "$E2E_DIR/capture.raw"
    [ "$HANDOFF_LOST" -gt 0 ] &&
        grep -q "^velmar_handoff_samples_lost_total{.*cause=\"not_consumed\"} $HANDOFF_LOST\$" "$E2E_DIR/velmar.prom" ||
        e2e_fail "the samples no file could take are not all counted as not consumed"
    check_archive "$E2E_DIR/archive" -
    ;;
two-boards)
    start_line --duration 14
    e2e_start_simulator "$E2E_DIR/line2" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent2.bin" \
        --hold 30 --duration 14 --tone 1:70:900 --noise 1:20 --seed 12
    "$VELMAR_TOOLS/example_consumer" --watch audio.dat --capture "$E2E_DIR/capture.raw" --poll-ms 20 \
        >"$E2E_DIR/consumer.out" 2>&1 &
    e2e_track $!
    start_velmar archive /handoff=1 /minsize=2k /maxsize=8k
    "$velmar" /port=./line2 /dec=1 /minsize=2k /maxsize=8k /log=events2.log >"$E2E_DIR/velmar2.out" 2>"$E2E_DIR/velmar2.err" &
    second=$!
    e2e_track "$second"
    e2e_wait_until 20 grep -q 'status: name used by another velmar: audio.dat' "$E2E_DIR/events2.log" ||
        e2e_fail "the second velmar does not say that the name is another's: $(cat "$E2E_DIR/events2.log")"
    e2e_wait_until 5 grep -q 'name used by another velmar: audio.dat' "$E2E_DIR/velmar2.err" ||
        e2e_fail "nothing on the second velmar's standard error"
    pause 4
    "$velmar" /port=./line2 /of=board2.dat >/dev/null 2>&1 || e2e_fail "the forwarded /of was not taken"
    e2e_wait_until 5 test -s board2.tmp -o -s board2.dat || e2e_fail "the second velmar writes nothing under its own name"
    finish
    kill -TERM "$second"
    e2e_wait_until 10 sh -c "! kill -0 $second" || e2e_fail "the second velmar did not end"
    sleep 1
    [ ! -e audio.tmp ] || cat audio.tmp >>"$E2E_DIR/capture.raw"
    check_handoff "$E2E_DIR/capture.raw"
    [ "$HANDOFF_LOST" = 0 ] || e2e_fail "the first board's hand-off lost $HANDOFF_LOST samples"
    # The second board's own files hold its frames, in a row.
    cat board2.dat board2.tmp 2>/dev/null >"$E2E_DIR/board2.raw" || true
    held_against_sent "$E2E_DIR/sent2.bin" "$E2E_DIR/board2.raw"
    [ "$(subsequence runs)" = 1 ] && [ "$(subsequence captured_samples)" -gt 16 ] ||
        e2e_fail "the second board's files are not its frames in a row: $(cat "$E2E_DIR/subsequence.out")"
    ;;
consumer-other-fs)
    mount_tmpfs meta 16m
    start_line --duration 16
    "$VELMAR_TOOLS/example_consumer" --watch audio.dat --capture "$E2E_DIR/capture.raw" \
        --meta "$E2E_DIR/meta" --poll-ms 20 >"$E2E_DIR/consumer.out" 2>&1 &
    consumer=$!
    e2e_track "$consumer"
    start_velmar archive /handoff=1 /meta=1 /minsize=2k /maxsize=8k
    finish
    kill -0 "$consumer" 2>/dev/null || e2e_fail "the consumer ended: $(tail -n 3 "$E2E_DIR/consumer.out")"
    sleep 1
    files=$(grep -c 'metadata ' "$E2E_DIR/consumer.out" || true)
    metas=$(find "$E2E_DIR/meta" -name '*.sigmf-meta' | wc -l)
    [ "$files" -gt 5 ] && [ "$files" = "$metas" ] ||
        e2e_fail "$files files taken with metadata, $metas metadata files on the other file system"
    [ "$(books velmar_handoff_samples_lost_total)" = 0 ] ||
        e2e_fail "the hand-off lost $(books velmar_handoff_samples_lost_total) samples"
    taken=$(($(wc -c <"$E2E_DIR/capture.raw") / 4))
    left=$(($( (cat audio.tmp 2>/dev/null || true) | wc -c) / 4))
    [ $((taken + left)) = "$(books velmar_handoff_samples_written_total)" ] ||
        e2e_fail "the consumer took $taken samples and $left are left, the books say $(books velmar_handoff_samples_written_total) written"
    check_archive "$E2E_DIR/archive" -
    ;;
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "$scenario passed"
