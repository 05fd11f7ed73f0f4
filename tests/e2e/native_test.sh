#!/bin/sh
# native_test.sh SCENARIO VELMAR: the Linux program velmar as a user runs it, natively, with
# the frame simulator on a pty and the example consumer taking the handed-over files. There is
# one instance per port and user: each run's port (a link of its own to its pty, or a name of
# its own) gives it instances that meet no other test's.
#   handoff       files are handed over one after another; what the consumer took plus the
#                 last temporary file is replay's output for the bytes sent, every frame the
#                 simulator sent accounted for; a second start with "/quit" ends it with 0
#   handoff-meta  "/meta=1" (32-bit floats): every handed-over file comes with its metadata file,
#                 there before it; each validates against the SigMF schema, numbers its first
#                 sample after the files before, dates it samples / rate after the file before
#                 (within the stated uncertainties) and by the simulator's schedule; numpy
#                 reading the files by their datatype gets every frame sent; no metadata is left
#                 for the temporary file that was never handed over
#   archive       "/archive" with "/rotate=10" for 22 s while nobody takes the hand-off's files:
#                 at least 3 recordings, each validating against the SigMF schema, closed,
#                 named by its first sample's UTC second, beginning at a 10 s boundary and
#                 following the one before without a gap (global indices, times within the
#                 stated uncertainties); numpy reading them by their datatype gets every frame
#                 sent from the archive's first sample on
#   archive-only  "--archive DIR --handoff 0": no file for the consumer, and one recording that
#                 holds every frame sent
#   iq-spectrum   "/fc=100 /dec=6" with tones at 110 and 40 Hz, archived and handed over with
#                 /meta=1: a SigMF reader of its own (numpy's FFT and core:frequency) finds them at
#                 110 and 40 Hz in the recording and in the handed-over file, not mirrored
#   long-command-line the port last behind more than 255 characters of options (as the unit
#                 gives it): every option applies; a forwarded start of more than 255 characters
#                 names what it could not hand over and ends with 1
#   archive-forward a second start's "/archive=b /rotate=3600 /dt=5" applies from the next
#                 recording: the one under way in a ends at its 5 s boundary in 16-bit values,
#                 and b's (32-bit floats) takes over from the next sample
#   ledger        the archive beside a hand-off whose consumer stops for 5 s, ended by "/quit":
#                 the last metrics file's books close for both sinks (made = written + lost,
#                 nothing off), the hand-off's losses are the stall's (not_consumed), and the
#                 samples on disk, the archive's recording and the consumer's capture with the
#                 last temporary file, are exactly `written` each and are the frames the
#                 simulator sent (v x 8 at /dec=1), the capture with one stretch left out
#   archive-crash killed (SIGKILL) while archiving, a torn sample added to the data: the
#                 recording was marked open and holds all but the last seconds; the next start
#                 cuts the torn sample off, closes it and logs so; it validates and holds the
#                 frames sent
#   forward       a second start hands its options over ("--of" moves the next file, a bad
#                 value shows in the status lines), says which instance it reached and ends
#                 with 0, the first one runs on
#   restart       "/fs" ends the running velmar and starts it anew with the rest of the line
#   restart-upgraded  the program file is replaced while velmar runs (a package upgrade): "/fs"
#                 starts the new file, which captures to the new output name
#   interrupt     Ctrl-C (SIGINT) ends it with 0, the temporary file kept with every sample
#   terminate     SIGTERM, and a second one while it ends, do the same
#   hangup        SIGHUP (a dropped ssh session), then in a run of its own SIGQUIT, do the same,
#                 and the event log ends with its stop line
#   meta-port-away "/meta=1": the simulator ends and a new one starts 2 s later; the file that
#                 spans the gap has a second capture at the new line's first sample, marked a
#                 port away, dated by the new simulator's schedule; numpy
#   port-returns  the simulator ends and a new one starts on the same link: the new samples
#                 follow the old ones without a restart
#   busy          another user's velmar finds the port taken and says so
#   event-log     "/log": a run whose port goes and comes back and whose consumer stalls has
#                 its start, the port failed and back, the stall and its end and the stop in
#                 its event log, in that order, at times within the run; the time away it
#                 gives is the summary's
#   log-forwarded a second start's "--log" moves the event log to its file: the first file
#                 ends saying where it went, the second goes on to the stop
#   simultaneous  two starts in the same instant: one runs, the other hands over and ends
#   stopped-instance  a second start against a stopped velmar (SIGSTOP) says that it does not
#                 answer and ends with an error within a few seconds, leaving its socket and
#                 its temporary file alone; continued, that velmar captures on and does not
#                 apply the "/quit" its sender gave up on
#   quit-nothing-running  "/quit" with nothing running ends with an error, without touching
#                 the port's line settings or making a file
#   two-ports     two velmars on two ports under one user both capture; a second start for
#                 the second port reaches that one and says its process, port and folder
#   no-xdg        a start without XDG_RUNTIME_DIR reaches the velmar started with it
#   counters      a line with stray and lost bytes: the closing summary's decoding counts are
#                 what the simulator sent and injected, and replay counts its recording alike
#   consumer-stall  the consumer stopped while the ring overflows: the summary's lost samples
#                 are the gap in what the consumer took, against replay's output
#   rate          a microcontroller 1 % fast (2525 frames a second) for 30 s: the measured rate
#                 is within 0.05 % of it
#   unread-terminal  standard error on a terminal that nobody reads for 15 s (its buffer full
#                 from the start): every frame sent is delivered, the summary that arrives once
#                 it is read again counts no loss; and a velmar whose terminal is never read
#                 again ends within a few seconds of SIGTERM
#   hung-log      "/log" on a file whose opening waits in the system (a lease that is not given
#                 up, as a network share whose server is gone): every frame delivered, a
#                 forwarded command line still taken, the end within a few seconds of SIGTERM
#   stalled-log   the same with "/log" on a FIFO whose reader has stopped reading
#   hung-metrics  "/metrics" in a folder whose file system hangs (frozen; needs root, else
#                 skipped): every frame delivered, the file there once the system answers; a
#                 forwarded "--metrics" into a missing folder said once on standard error and
#                 once in the event log
#   crash-restart killed (SIGKILL) three times with most samples in the temporary file, and
#                 started again 0.3 s later: each start hands the file the killed one left over
#                 first; the consumer's files continue the frames sent, in order, with less
#                 than a second missing per crash
#   meta-recovery "/meta=1" (32-bit floats), the consumer stopped: velmar killed (SIGKILL) with
#                 samples in its temporary file, whose record is valid SigMF metadata; started
#                 again with the consumer back (example_consumer --meta), it hands the file over
#                 first with its metadata, which validate, and whose samples (numpy, by the
#                 datatype) are the frames sent from its first sample's number on, dated by the
#                 simulator's schedule; every later file comes with its metadata too
#   planted-link  a link to a file of the user's planted under the temporary name (and its
#                 record's) before the start and between hand-offs: the file is never written,
#                 and every frame sent reaches the consumer
#   silent-line   the simulator is stopped for 6 s while the port stays open: "no frames from
#                 the port" shows within 3 s of the silence and clears when frames come again,
#                 and the event log gives the silence's length within 0.5 s of what was made
#   option-errors a start with a rejected value, a misspelt and an unknown option and a missing
#                 port says each bad token with its reason on standard error and in the event
#                 log, besides the port's failure; "--port X" and "--log X" take the next argument
#   sample-times  a microcontroller 1 % fast behind an adapter that holds each write 0 to 16 ms,
#                 for 75 s, then its port away for 2 s and a new line for 15 s: the latest
#                 sample's time on the terminal status, held against the simulators' schedules,
#                 is within 20 ms from the first second, within 2 ms after a minute, and within
#                 20 ms again 10 s after the port came back
#   metrics      "/metrics": the file is there from the first tick and replaced every 10 s and
#                 at the end, each time by a new file (a reader polling it never sees a part);
#                 promtool accepts it; its counters are what the simulator sent and the
#                 consumer took, its times within the run, its latest sample's time that of
#                 the last frame by the simulator's schedule (needs PROMTOOL)
#   stall-figures a consumer stopped for 16 s while the ring overflows: the summary's longest
#                 wait and the event log's stall give one and the same length, the stall's
#                 losses take a few log lines, not one every few tenths of a second
#   notify        under a service manager (NOTIFY_SOCKET, a watchdog of 3 s, both the test's):
#                 READY=1 once a second start is answered, WATCHDOG=1 about every second while
#                 frames flow, while the consumer takes nothing and while the line is silent,
#                 the status text as it changes, STOPPING=1 at the end; no message on the
#                 socket without NOTIFY_SOCKET
#   watchdog-stuck  the transfer hangs in the system (the temporary file an earlier run left
#                 is under a lease that is not given up, as on a share whose server is gone):
#                 READY=1 comes, no WATCHDOG=1 for as long as the hang lasts although velmar
#                 lives, and it comes again once the file can be opened, the file recovered
#   status        "velmar --status" with none running says so in one line and ends with 1,
#                 without touching the line's settings or making a file; against a running
#                 velmar it prints that velmar's process, port, information text and the
#                 stream's figures (frames counted) and ends with 0; against a stopped one it
#                 says that it does not answer and ends with 1 within a few seconds
#   syscalls      every system call velmar makes while it captures, hands files over, archives, takes a
#                 second start, a status query and "/quit" (strace) is one that the system
#                 service's SystemCallFilter=@system-service allows (systemd-analyze); skipped
#                 where strace is not installed
# Every run checks the status lines on standard error (not a terminal): each stamped with the
# local time, none redrawn, and after them the summary of the stream as the program ends.
# Environment: E2E_HARNESS, E2E_WORK, VELMAR_TOOLS.
set -eu

scenario=$1
velmar=$2
velmar_exe=$velmar
probe_exe=
. "$(dirname "$0")/fault_common.sh"

# listening OUT: the socket that the velmar writing OUT listens on, once it says so.
listening() {
    sed -n 's/^Second starts for .* come through \(.*\)$/\1/p' "$1" | tail -n 1
}

# start_velmar OPTIONS...: velmar on the simulator's link in the background, its output in
# velmar.out and velmar.err (or the file named by velmar_stderr); waits until it listens for
# second starts (its socket in SOCKET).
start_velmar() {
    "$velmar" "/port=$link" "$@" >"$E2E_DIR/velmar.out" 2>"${velmar_stderr:-$E2E_DIR/velmar.err}" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 20 sh -c "[ -n \"\$(sed -n '/^Second starts for /p' '$E2E_DIR/velmar.out')\" ]" ||
        e2e_fail "velmar does not listen"
    SOCKET=$(listening "$E2E_DIR/velmar.out")
    [ -S "$SOCKET" ] || e2e_fail "velmar's socket $SOCKET is not there"
}

# second_start OPTIONS...: another start for the simulator's link, run to its end (at most
# 20 s); prints its status. What it says goes to second.out.
second_start() {
    "$velmar" "/port=$link" "$@" >>"$E2E_DIR/second.out" 2>&1 &
    _pid=$!
    e2e_track "$_pid"
    e2e_wait_until 20 sh -c "! kill -0 $_pid" || e2e_fail "a second start did not end"
    _status=0
    wait "$_pid" || _status=$?
    echo "$_status"
}

# launch_velmar NAME OPTIONS...: velmar on the simulator's link in the background, its output in
# NAME.out and NAME.err; waits for its first status line (it then runs its cycle), without
# looking at the instance socket.
launch_velmar() {
    _name=$1
    shift
    "$velmar" "/port=$link" "$@" >"$E2E_DIR/$_name.out" 2>"$E2E_DIR/$_name.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 20 test -s "$E2E_DIR/$_name.err" || e2e_fail "velmar ($_name) wrote no status line"
}

alive() {
    kill -0 "$VELMAR_PID" 2>/dev/null || e2e_fail "velmar ended during: $1"
}

# expect_exit PID SECONDS: PID (a child of this shell) ends within SECONDS with status 0.
expect_exit() {
    e2e_wait_until "$2" sh -c "! kill -0 $1" || e2e_fail "process $1 did not end within $2 s"
    _status=0
    wait "$1" || _status=$?
    [ "$_status" -eq 0 ] || e2e_fail "process $1 ended with $_status (see $E2E_DIR/velmar.err)"
}

# wait_sent: until the simulator has sent its last frame; FRAMES is their count.
wait_sent() {
    e2e_wait_until 40 grep -q '^frames' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
    FRAMES=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$E2E_DIR/simulator.log" | head -n 1)
}

# expect_every_frame DELIVERED COPY: DELIVERED holds one sample for every frame the simulator
# sent (the program enters the frames still staged as it ends), and they are replay's output
# for the bytes of COPY.
expect_every_frame() {
    [ "$(wc -c <"$2")" -eq $((FRAMES * 4)) ] || e2e_fail "the simulator's copy holds $(wc -c <"$2") bytes, not $FRAMES frames"
    delivered=$(($(wc -c <"$1") / 4))
    [ "$delivered" -eq "$FRAMES" ] || e2e_fail "$delivered samples delivered for $FRAMES frames sent"
    "$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/replay.raw" "$2" 2>"$E2E_DIR/replay-count.log"
    cmp "$1" "$E2E_DIR/replay.raw" >&2 || e2e_fail "the $delivered samples delivered differ from replay's"
    e2e_log "$FRAMES frames sent, $delivered samples delivered"
}

# The closing summary's value after LABEL ("Frames decoded", "resyncs", ...): the digits that
# follow "LABEL: ".
summary_value() {
    sed -n "/^Stream since start:\$/,\$p" "$E2E_DIR/velmar.err" | sed -n "s/.*$1: \([0-9][0-9]*\).*/\1/p" | head -n 1
}

# handoff_books: the closing summary's line of the hand-off's books ("written W, lost L (...)").
handoff_books() {
    sed -n "/^Stream since start:\$/,\$p" "$E2E_DIR/velmar.err" | sed -n 's/^Hand-off: //p' | head -n 1
}

# expect_handoff_lost VALUE: the closing summary says the hand-off lost VALUE samples.
expect_handoff_lost() {
    _lost=$(handoff_books | sed -n 's/^written [0-9]*, lost \([0-9]*\).*/\1/p')
    [ "$_lost" = "$1" ] || e2e_fail "the summary says the hand-off lost ${_lost:-nothing}, expected $1"
}

# expect_summary LABEL VALUE: the closing summary says VALUE for LABEL.
expect_summary() {
    _value=$(summary_value "$1")
    [ "$_value" = "$2" ] || e2e_fail "the summary says $1: ${_value:-nothing}, expected $2"
}

# check_status_lines: velmar's standard error holds only time-stamped status lines (ISO 8601
# local time), no carriage return, no terminal control, and the first one says "no error"
# unless the scenario expects otherwise; then, as it ends, the stream's summary.
check_status_lines() {
    grep -q '^Stream since start:$' "$E2E_DIR/velmar.err" || e2e_fail "velmar wrote no summary as it ended"
    sed -n '/^Stream since start:$/,$p' "$E2E_DIR/velmar.err" >"$E2E_DIR/summary.txt"
    e2e_log "summary: $(tr '\n' ';' <"$E2E_DIR/summary.txt")"
    sed '/^Stream since start:$/,$d' "$E2E_DIR/velmar.err" >"$E2E_DIR/status.txt"
    [ -s "$E2E_DIR/status.txt" ] || e2e_fail "velmar wrote no status line"
    if LC_ALL=C grep -q "$(printf '[\r\033]')" "$E2E_DIR/velmar.err"; then
        e2e_fail "velmar redrew its status off a terminal"
    fi
    stamp='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9][+-][0-9][0-9]:[0-9][0-9] '
    if grep -v "^$stamp" "$E2E_DIR/status.txt" >&2; then
        e2e_fail "velmar's standard error holds lines other than stamped status lines"
    fi
    # A line is written only when the text changes.
    sed "s/^$stamp//" "$E2E_DIR/status.txt" | uniq -d | grep . >&2 && e2e_fail "a status line repeats the one before"
    e2e_log "status lines: $(sed "s/^$stamp//" "$E2E_DIR/status.txt" | tr '\n' ';')"
}

# status_shows TEXT: velmar has written a status line with TEXT.
status_shows() {
    grep -q -- "$1" "$E2E_DIR/velmar.err"
}

# sigmf_valid FILES...: each file is SigMF metadata that validates against SigMF's schema (with
# the Python a scenario found, $python).
sigmf_valid() {
    "$python" "$here/../tools/sigmf_validate.py" "$here/../fixtures/sigmf/sigmf-schema.json" "$@"
}

# injected NAME: the number after NAME ("stray", "lost") in the simulator's report of the faults
# it put into its frames.
injected() {
    sed -n "s/^injected .*$1 \([0-9][0-9]*\).*/\1/p" "$E2E_DIR/simulator.log" | head -n 1
}

# start_stall MODE PATH NAME: stall_helper.py's outside world that takes nothing (MODE pty, lease,
# fifo or frozen), run in the folder NAME; waits until it stands.
start_stall() {
    mkdir -p "$E2E_DIR/$3"
    python3 "$here/stall_helper.py" "$1" "$2" "$E2E_DIR/$3" >"$E2E_DIR/$3.log" 2>&1 &
    e2e_track $!
    echo $! >"$E2E_DIR/$3.pid"
    e2e_wait_until 10 test -e "$E2E_DIR/$3/ready" || e2e_fail "the $1 stall did not stand: $(cat "$E2E_DIR/$3.log")"
    e2e_log "$(cat "$E2E_DIR/$3.log")"
}

# release_stall NAME: the stall takes again. stop_stall NAME: and ends, once it is quiet; waits
# for that, since what it has read is only complete in its file once it has ended.
release_stall() {
    touch "$E2E_DIR/$1/release"
}
stop_stall() {
    touch "$E2E_DIR/$1/release" "$E2E_DIR/$1/stop"
    _stall=$(cat "$E2E_DIR/$1.pid")
    e2e_wait_until 10 sh -c "! kill -0 $_stall" || e2e_fail "the $1 stall did not end once quiet"
    wait "$_stall" || e2e_fail "the $1 stall failed: $(cat "$E2E_DIR/$1.log")"
}

# end_within SECONDS: SIGTERM, and velmar ends within SECONDS with 0.
end_within() {
    kill -TERM "$VELMAR_PID"
    _began=$(date +%s)
    expect_exit "$VELMAR_PID" "$1"
    e2e_log "velmar ended $(($(date +%s) - _began)) s after SIGTERM"
}

# expect_all_delivered: what the consumer took and the last temporary file are replay's output
# for every frame the simulator sent.
expect_all_delivered() {
    stop_consumer
    # The last samples stay in audio.tmp, or went out in a last file when the name was free.
    cp "$E2E_DIR/capture.raw" "$E2E_DIR/delivered.raw"
    [ ! -e "$E2E_DIR/audio.tmp" ] || cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/delivered.raw"
    expect_every_frame "$E2E_DIR/delivered.raw" "$E2E_DIR/sent.bin"
}

case $scenario in
handoff)
    start_simulator "$E2E_DIR/sent.bin" --duration 3 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=4k /maxsize=6k
    wait_sent
    sleep 1.5 # a few ticks: every sample entered is in a file
    alive "the stream"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    e2e_wait_until 5 sh -c "[ ! -e '$E2E_DIR/audio.dat' ]" || e2e_fail "the consumer left audio.dat"
    stop_consumer
    files=$(files_taken)
    [ "${files:-0}" -ge 3 ] || e2e_fail "only ${files:-0} files were handed over"
    # The last samples stay in audio.tmp, or went out in a last file when the name was free.
    cp "$E2E_DIR/capture.raw" "$E2E_DIR/delivered.raw"
    [ ! -e "$E2E_DIR/audio.tmp" ] || cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/delivered.raw"
    expect_every_frame "$E2E_DIR/delivered.raw" "$E2E_DIR/sent.bin"
    # The information text went to standard output at the start, with plain line ends.
    grep -q '^Output: 16 bit integer, 2 component(s)/sample, 2500.0 samples/second$' "$E2E_DIR/velmar.out" ||
        e2e_fail "no information text on standard output"
    check_status_lines
    status_shows ' no error$' || e2e_fail "no 'no error' status line"
    ;;
handoff-meta)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 4 --hold 30 --report "$E2E_DIR/schedule.report"
    "$python" "$here/handoff_meta.py" take "$E2E_DIR/audio.dat" "$E2E_DIR/audio.sigmf-meta" "$E2E_DIR/taken" \
        "$E2E_DIR/stop-taking" >"$E2E_DIR/taker.out" 2>&1 &
    taker=$!
    e2e_track "$taker"
    start_velmar /meta=1 /dt=5 /minsize=4k /maxsize=6k
    wait_sent
    sleep 1.5 # a few ticks: every sample entered is in a file
    alive "the stream"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    touch "$E2E_DIR/stop-taking"
    e2e_wait_until 5 sh -c "! kill -0 $taker" || e2e_fail "the consumer did not end"
    wait "$taker" || e2e_fail "the consumer failed: $(cat "$E2E_DIR/taker.out")"
    e2e_log "consumer: $(cat "$E2E_DIR/taker.out")"
    [ ! -e "$E2E_DIR/audio.sigmf-meta" ] || e2e_fail "metadata left without a handed-over file"
    [ "$(ls "$E2E_DIR/taken" | grep -c '\.dat$')" -ge 3 ] || e2e_fail "fewer than 3 files were handed over"
    sigmf_valid \
        "$E2E_DIR"/taken/*.sigmf-meta >&2 || e2e_fail "metadata that does not validate against the SigMF schema"
    "$python" "$here/handoff_meta.py" check "$E2E_DIR/taken" "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" \
        "$E2E_DIR/audio.tmp" >"$E2E_DIR/check.out" || status=$?
    e2e_log "metadata: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the files and their metadata disagree with what was sent"
    check_status_lines
    status_shows ' no error$' || e2e_fail "no 'no error' status line"
    ;;
meta-line-faults)
    # Bytes dropped and stray bytes: each loss is annotated where it happened, with its count.
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    "$VELMAR_TOOLS/frame_simulator" --output "$E2E_DIR/clean.bin" --frames 15000 $signal ||
        e2e_fail "the simulator wrote no clean line"
    start_simulator "$E2E_DIR/sent.bin" --frames 15000 --hold 30 --lose-every 331 --stray-every 97 \
        --report "$E2E_DIR/schedule.report"
    "$python" "$here/handoff_meta.py" take "$E2E_DIR/audio.dat" "$E2E_DIR/audio.sigmf-meta" "$E2E_DIR/taken" \
        "$E2E_DIR/stop-taking" >"$E2E_DIR/taker.out" 2>&1 &
    taker=$!
    e2e_track "$taker"
    start_velmar /meta=1 /minsize=4k /maxsize=6k
    wait_sent
    sleep 1.5 # a few ticks: every sample entered is in a file
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    touch "$E2E_DIR/stop-taking"
    e2e_wait_until 5 sh -c "! kill -0 $taker" || e2e_fail "the consumer did not end"
    wait "$taker" || e2e_fail "the consumer failed: $(cat "$E2E_DIR/taker.out")"
    sigmf_valid \
        "$E2E_DIR"/taken/*.sigmf-meta >&2 || e2e_fail "metadata that does not validate against the SigMF schema"
    "$python" "$here/handoff_meta.py" faults "$E2E_DIR/taken" "$E2E_DIR/clean.bin" 331 "$E2E_DIR/schedule.report" \
        >"$E2E_DIR/check.out" || status=$?
    e2e_log "losses: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the annotations disagree with the faults put into the line"
    ;;
archive)
    # The hand-off stalls (nobody takes audio.dat): the archive goes on regardless.
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 22 --hold 40 --report "$E2E_DIR/schedule.report"
    start_velmar /archive=arch /rotate=10 /minsize=4k /maxsize=6k
    wait_sent
    sleep 1.5 # a few ticks: every sample entered is in the ring
    alive "the stream"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    [ "$(ls arch | grep -c '\.sigmf-meta$')" -ge 3 ] || e2e_fail "fewer than 3 recordings in 22 s: $(ls arch)"
    [ "$(ls arch | grep -c '\.sigmf-data$')" = "$(ls arch | grep -c '\.sigmf-meta$')" ] ||
        e2e_fail "recordings without their data or metadata: $(ls arch)"
    sigmf_valid arch/*.sigmf-meta >&2 ||
        e2e_fail "metadata that does not validate against the SigMF schema"
    "$python" "$here/archive_check.py" check arch "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" 10 \
        >"$E2E_DIR/check.out" || status=$?
    e2e_log "archive: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the archive disagrees with what was sent"
    check_status_lines
    ;;
ledger)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 10 --hold 30 --report "$E2E_DIR/schedule.report"
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /dec=1 /archive=arch /rotate=3600 /minsize=2k /maxsize=8k /metrics=velmar.prom
    e2e_wait_until 20 test -s "$E2E_DIR/capture.raw" || e2e_fail "no file taken before the stall"
    kill -STOP "$CONSUMER_PID"
    sleep 5
    alive "the consumer's stall"
    kill -CONT "$CONSUMER_PID"
    wait_sent
    sleep 1.5
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    e2e_wait_until 5 sh -c "[ ! -e '$E2E_DIR/audio.dat' ]" || e2e_fail "the consumer left audio.dat"
    stop_consumer
    [ ! -e audio.tmp ] || cat audio.tmp >>"$E2E_DIR/capture.raw"
    # books NAME: the last metrics file's value of NAME for this port, its causes added up.
    books() {
        awk -v name="$1" -v port="$link" 'index($0, name "{port=\"" port "\"") == 1 { sum += $NF; seen = 1 }
            END { if (seen) print sum }' velmar.prom
    }
    made=$(books velmar_samples_made_total)
    e2e_log "made $made; hand-off written $(books velmar_handoff_samples_written_total), lost $(books velmar_handoff_samples_lost_total), off $(books velmar_handoff_samples_off_total); archive written $(books velmar_archive_samples_written_total), lost $(books velmar_archive_samples_lost_total), off $(books velmar_archive_samples_off_total)"
    [ "$made" = "$FRAMES" ] || e2e_fail "$made samples made of the $FRAMES frames sent at /dec=1"
    for sink in handoff archive; do
        written=$(books velmar_${sink}_samples_written_total)
        lost=$(books velmar_${sink}_samples_lost_total)
        [ "$(books velmar_${sink}_samples_off_total)" = 0 ] || e2e_fail "the $sink was on throughout, yet samples are off"
        [ $((written + lost)) = "$made" ] || e2e_fail "the $sink's books do not close: $written written + $lost lost, $made made"
    done
    handoff_written=$(books velmar_handoff_samples_written_total)
    handoff_lost=$(books velmar_handoff_samples_lost_total)
    [ "$handoff_lost" -gt 0 ] || e2e_fail "a 5 s stall behind files of 2048 samples lost nothing"
    grep -q "^velmar_handoff_samples_lost_total{port=\"$link\",cause=\"not_consumed\"} $handoff_lost\$" velmar.prom ||
        e2e_fail "the hand-off lost samples to another cause than the stall: $(grep '^velmar_handoff_samples_lost_total' velmar.prom)"
    [ "$(books velmar_archive_samples_lost_total)" = 0 ] || e2e_fail "the archive lost samples to the hand-off's stall"
    [ $(($(wc -c <"$E2E_DIR/capture.raw") / 4)) = "$handoff_written" ] ||
        e2e_fail "the consumer's capture and the last temporary file hold $(($(wc -c <"$E2E_DIR/capture.raw") / 4)) samples, the books say $handoff_written written"
    [ $(($(cat arch/*.sigmf-data | wc -c) / 4)) = "$(books velmar_archive_samples_written_total)" ] ||
        e2e_fail "the archive holds $(($(cat arch/*.sigmf-data | wc -c) / 4)) samples, the books say $(books velmar_archive_samples_written_total) written"
    # The samples on disk are the frames sent, read independently of the program's decoder.
    "$python" "$here/archive_check.py" check arch "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" 3600 \
        >"$E2E_DIR/check.out" || e2e_fail "the archive disagrees with what was sent: $(cat "$E2E_DIR/check.out")"
    grep -q "^1 recordings, $FRAMES samples from sample 0," "$E2E_DIR/check.out" ||
        e2e_fail "the archive does not hold every frame sent ($FRAMES): $(cat "$E2E_DIR/check.out")"
    "$python" -c 'import sys, numpy
frames = numpy.fromfile(sys.argv[1], dtype=numpy.uint8).reshape(-1, 4)
values = numpy.column_stack([frames[:, 1] + 256 * (frames[:, 3].astype(int) & 0x0F), frames[:, 2] + 256 * (frames[:, 3].astype(int) >> 4)])
(values * 8).astype("<i2").tofile(sys.argv[2])' "$E2E_DIR/sent.bin" "$E2E_DIR/frames.raw"
    python3 "$here/fault_subsequence.py" "$E2E_DIR/frames.raw" "$E2E_DIR/capture.raw" 4 >"$E2E_DIR/check.out" ||
        e2e_fail "the capture is not the frames sent with stretches left out: $(tail -n 1 "$E2E_DIR/check.out")"
    [ "$(sed -n 's/^gaps //p' "$E2E_DIR/check.out")" = 1 ] || e2e_fail "the capture has $(sed -n 's/^gaps //p' "$E2E_DIR/check.out") gaps, the stall one"
    [ $(($(sed -n 's/^reference_samples //p' "$E2E_DIR/check.out") - $(sed -n 's/^captured_samples //p' "$E2E_DIR/check.out"))) = "$handoff_lost" ] ||
        e2e_fail "the capture leaves out other samples than the $handoff_lost the books say lost"
    check_status_lines
    handoff_books | grep -q "^written $handoff_written, lost $handoff_lost (not_consumed $handoff_lost)\$" ||
        e2e_fail "the summary's hand-off books differ from the metrics: $(handoff_books)"
    ;;
archive-only)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 4 --hold 30 --report "$E2E_DIR/schedule.report"
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar --archive arch --handoff 0 /dt=2
    wait_sent
    sleep 1.5
    alive "the stream"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    stop_consumer
    [ ! -e audio.tmp ] && [ ! -s "$E2E_DIR/capture.raw" ] || e2e_fail "the hand-off wrote files while switched off"
    sigmf_valid arch/*.sigmf-meta >&2 ||
        e2e_fail "metadata that does not validate against the SigMF schema"
    "$python" "$here/archive_check.py" check arch "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" 3600 \
        >"$E2E_DIR/check.out" || status=$?
    e2e_log "archive: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the archive disagrees with what was sent"
    grep -q "^1 recordings, $FRAMES samples from sample 0," "$E2E_DIR/check.out" ||
        e2e_fail "the archive does not hold every frame sent ($FRAMES) in one recording"
    check_status_lines
    status_shows ' no error$' || e2e_fail "no 'no error' status line"
    ;;
iq-spectrum)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    signal="--tone 1:110:1500 --tone 2:40:1500"
    start_simulator "$E2E_DIR/sent.bin" --duration 6 --hold 30
    start_velmar /fc=100 /dec=6 /dt=5 /archive=arch /meta=1 /minsize=16k /maxsize=16k
    wait_sent
    sleep 1.5
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    [ -s audio.sigmf-meta ] || e2e_fail "no file was handed over with its metadata"
    sigmf_valid arch/*.sigmf-meta audio.sigmf-meta >&2 || e2e_fail "metadata that do not validate"
    "$python" "$here/tone_check.py" 110,40 arch/*.sigmf-meta audio.sigmf-meta >"$E2E_DIR/tones.out" 2>&1 ||
        e2e_fail "the tones are not where they were sent: $(tr '\n' ';' <"$E2E_DIR/tones.out")"
    e2e_log "$(tr '\n' ';' <"$E2E_DIR/tones.out")"
    ;;
archive-forward)
    # Forwarded, the folder, the rotation and the format apply from the next recording on.
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 12 --hold 30 --report "$E2E_DIR/schedule.report"
    start_velmar /archive=a /rotate=5 /handoff=0
    e2e_wait_until 20 sh -c 'ls a | grep -q "\.sigmf-meta$"' || e2e_fail "no recording in a"
    [ "$(second_start /archive=b /rotate=3600 /dt=5)" = 0 ] || e2e_fail "the forwarding start did not end with 0"
    wait_sent
    sleep 1.5
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    sigmf_valid a/*.sigmf-meta \
        b/*.sigmf-meta >&2 || e2e_fail "metadata that does not validate against the SigMF schema"
    "$python" "$here/archive_check.py" check a "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" 5 first \
        >"$E2E_DIR/check-a.out" || e2e_fail "the recordings in a disagree with what was sent: $(cat "$E2E_DIR/check-a.out")"
    "$python" "$here/archive_check.py" check b "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" 3600 \
        >"$E2E_DIR/check-b.out" || e2e_fail "the recording in b disagrees with what was sent: $(cat "$E2E_DIR/check-b.out")"
    e2e_log "a: $(tr '\n' ';' <"$E2E_DIR/check-a.out") b: $(tr '\n' ';' <"$E2E_DIR/check-b.out")"
    in_a=$(sed -n 's/^[0-9]* recordings, \([0-9]*\) samples from sample 0,.*/\1/p' "$E2E_DIR/check-a.out")
    grep -q "^1 recordings, $((FRAMES - ${in_a:-0})) samples from sample ${in_a:-none}," "$E2E_DIR/check-b.out" ||
        e2e_fail "b's recording does not take over where a's ended (${in_a:-no} samples in a, $FRAMES sent)"
    grep -q '"core:datatype": "rf32_le"' b/*.sigmf-meta || e2e_fail "the forwarded /dt=5 did not reach b's recording"
    ! grep -q '"core:datatype": "rf32_le"' a/*.sigmf-meta || e2e_fail "the forwarded /dt=5 changed a recording under way"
    seconds=$(ls b | sed -n 's/^velmar-[0-9]*T[0-9]\{4\}\([0-9][0-9]\)Z\.sigmf-meta$/\1/p')
    [ $((${seconds:-1} % 5)) = 0 ] || e2e_fail "b's recording did not begin at a 5 s boundary: $(ls b)"
    ;;
archive-crash)
    # Killed while archiving: the recording it left open holds what reached it (a torn last
    # sample cut off), and the next start closes it and says so.
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 16 --hold 40 --report "$E2E_DIR/schedule.report"
    start_velmar /archive=arch /handoff=0 /log=events.log
    e2e_wait_until 20 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
    sleep 12 # past the first sync (every 10 s at most)
    kill -KILL "$VELMAR_PID"
    wait "$VELMAR_PID" 2>/dev/null || true
    killed_at_frames=$(($(wc -c <"$E2E_DIR/sent.bin") / 4))
    left=$(ls arch/*.sigmf-meta)
    grep -q '"velmar:recording_open": true' "$left" || e2e_fail "the recording under way is not marked open"
    data=${left%.sigmf-meta}.sigmf-data
    samples_left=$(($(wc -c <"$data") / 4))
    # At most the last 10 s and what the ring and the queue held may be missing.
    [ "$samples_left" -ge $((killed_at_frames - 11 * 2500)) ] ||
        e2e_fail "$samples_left samples archived of $killed_at_frames frames sent by the kill"
    printf 'x' >>"$data" # a torn write: part of a sample
    wait_sent
    start_velmar /archive=arch /handoff=0 /log=events.log
    e2e_wait_until 10 grep -q 'was left open; recovered' events.log || e2e_fail "no log line of the recovery"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    e2e_log "log: $(grep 'archive:' events.log | tr '\n' ';')"
    grep -q "recovered and closed with $samples_left samples (1 bytes of a partial sample cut off)" events.log ||
        e2e_fail "the recovery does not describe the $samples_left samples the data held"
    sigmf_valid arch/*.sigmf-meta >&2 ||
        e2e_fail "metadata that does not validate against the SigMF schema"
    mkdir recovered
    mv "$left" "$data" recovered/
    "$python" "$here/archive_check.py" check recovered "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" 3600 first \
        >"$E2E_DIR/check.out" || status=$?
    e2e_log "recovered: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the recovered recording disagrees with what was sent"
    ;;
forward)
    start_simulator "$E2E_DIR/sent.bin" --hold 60
    "$VELMAR_TOOLS/example_consumer" --watch first.dat --capture first.raw >"$E2E_DIR/first.out" 2>&1 &
    e2e_track $!
    "$VELMAR_TOOLS/example_consumer" --watch second.dat --capture second.raw >"$E2E_DIR/second-consumer.out" 2>&1 &
    e2e_track $!
    start_velmar /of=first.dat /minsize=2k
    e2e_wait_until 20 grep -q ' file [0-9]*: ' "$E2E_DIR/first.out" || e2e_fail "no first.dat handed over"
    e2e_log "first.dat handed over; forwarding --of=second.dat"
    [ "$(second_start --of=second.dat)" = 0 ] || e2e_fail "the second start did not end with 0"
    alive "the forwarded --of"
    # It says whom it reached, and where the files now go.
    reached="velmar: handed over to velmar (pid $VELMAR_PID) on $(readlink -f "$link"), writing in $(pwd -P)"
    [ "$(head -n 1 "$E2E_DIR/second.out")" = "$reached" ] ||
        e2e_fail "the second start said: $(cat "$E2E_DIR/second.out"), not: $reached"
    grep -q '^velmar: ignored there, read only at start-up: /port$' "$E2E_DIR/second.out" ||
        e2e_fail "the second start did not say that /port was ignored"
    e2e_wait_until 20 grep -q ' file [0-9]*: ' "$E2E_DIR/second-consumer.out" || e2e_fail "no file was handed over as second.dat"
    taken=$(grep -c ' file [0-9]*: ' "$E2E_DIR/first.out")
    sleep 1
    [ "$(grep -c ' file [0-9]*: ' "$E2E_DIR/first.out")" = "$taken" ] || e2e_fail "files still go to first.dat"
    # A rejected value is the running one's status, not the second start's.
    [ "$(second_start /ch=7)" = 0 ] || e2e_fail "the /ch=7 start did not end with 0"
    e2e_wait_until 5 status_shows ' illegal parameter value$' || e2e_fail "no status line for the rejected /ch=7"
    ! grep -v '^velmar: \(handed over to velmar (pid [0-9]*) on \|ignored there, read only at start-up: \)' \
        "$E2E_DIR/second.out" >&2 || e2e_fail "a second start said more than whom it reached"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    [ ! -e "$SOCKET" ] || e2e_fail "the socket outlived velmar"
    check_status_lines
    ;;
restart)
    link="$E2E_DIR/no-such-port"
    start_velmar /of=before.dat
    # The "/port" before "/fs" names the instance; what follows "/fs" is the new one's.
    [ "$(second_start /fs /of=restarted.dat "/port=$link" --minsize=2k)" = 0 ] ||
        e2e_fail "the /fs start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    # The new velmar writes to the old one's standard output: its information text says what
    # it was started with.
    e2e_wait_until 20 grep -q '^Output file: "restarted.dat", min=2048' "$E2E_DIR/velmar.out" ||
        e2e_fail "no velmar came back with the options after /fs"
    grep -q "^Cmd line: \"/of=restarted.dat /port=$link /minsize=2k\"$" "$E2E_DIR/velmar.out" ||
        e2e_fail "the restarted velmar did not get the rest of the command line"
    successor=$(pgrep -f -- "/port=$link /minsize=2k" | head -n 1)
    [ -n "$successor" ] && [ "$successor" != "$VELMAR_PID" ] || e2e_fail "no new velmar runs after /fs"
    e2e_track "$successor"
    e2e_wait_until 10 test -S "$SOCKET" || e2e_fail "the restarted velmar does not listen"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    e2e_wait_until 10 sh -c "! kill -0 $successor" || e2e_fail "the restarted velmar did not end on /quit"
    ;;
restart-upgraded)
    # Run from a copy that is then removed and written anew (a new inode), as a package upgrade
    # replaces the program.
    mkdir "$E2E_DIR/bin"
    cp "$velmar" "$E2E_DIR/bin/velmar"
    velmar="$E2E_DIR/bin/velmar"
    start_simulator "$E2E_DIR/sent.bin" --hold 60
    start_velmar /of=before.dat /minsize=1k
    e2e_wait_until 20 test -s before.tmp || e2e_fail "the first velmar captures nothing"
    rm "$velmar"
    cp "$2" "$velmar"
    [ "$(second_start /fs /of=upgraded.dat "/port=$link" /minsize=1k)" = 0 ] ||
        e2e_fail "the /fs start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    e2e_wait_until 20 grep -q '^Output file: "upgraded.dat", min=1024' "$E2E_DIR/velmar.out" ||
        e2e_fail "no velmar came back after /fs: $(cat "$E2E_DIR/velmar.err")"
    successor=$(pgrep -f -- "/of=upgraded.dat /port=$link" | head -n 1)
    [ -n "$successor" ] && [ "$successor" != "$VELMAR_PID" ] || e2e_fail "no new velmar runs after /fs"
    e2e_track "$successor"
    [ "$(readlink "/proc/$successor/exe")" = "$velmar" ] || e2e_fail "the new velmar runs $(readlink "/proc/$successor/exe")"
    e2e_wait_until 20 test -e upgraded.dat || e2e_fail "the new velmar hands nothing over as upgraded.dat"
    e2e_log "the new program captures: $(wc -c <upgraded.dat) bytes in upgraded.dat"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    e2e_wait_until 10 sh -c "! kill -0 $successor" || e2e_fail "the restarted velmar did not end on /quit"
    ;;
interrupt | terminate)
    start_simulator "$E2E_DIR/sent.bin" --duration 2 --hold 30
    # A minimum size beyond the stream: nothing is handed over, all stays in the temporary file.
    start_velmar /minsize=1000k /maxsize=0
    wait_sent
    sleep 1.5
    alive "the stream"
    if [ "$scenario" = interrupt ]; then
        kill -INT "$VELMAR_PID"
    else
        kill -TERM "$VELMAR_PID"
        kill -TERM "$VELMAR_PID" 2>/dev/null || true
    fi
    expect_exit "$VELMAR_PID" 10
    [ ! -e "$E2E_DIR/audio.dat" ] || e2e_fail "a file was handed over below the minimum size"
    [ -f "$E2E_DIR/audio.tmp" ] || e2e_fail "the temporary file was not kept"
    expect_every_frame "$E2E_DIR/audio.tmp" "$E2E_DIR/sent.bin"
    [ ! -e "$SOCKET" ] || e2e_fail "the socket outlived velmar"
    check_status_lines
    ;;
hangup)
    for sig in HUP QUIT; do
        link="$E2E_DIR/com-$sig"
        rm -f "$E2E_DIR/simulator.log" "$E2E_DIR/audio.tmp" events.log
        first_second=$(date +%s)
        start_simulator "$E2E_DIR/sent-$sig.bin" --duration 2 --hold 30
        start_velmar /minsize=1000k /maxsize=0 /log=events.log
        wait_sent
        sleep 1.5
        alive "the stream"
        kill -"$sig" "$VELMAR_PID"
        expect_exit "$VELMAR_PID" 10
        last_second=$(date +%s)
        e2e_stop_pid "$E2E_SIMULATOR_PID"
        [ -f "$E2E_DIR/audio.tmp" ] || e2e_fail "SIG$sig: the temporary file was not kept"
        expect_every_frame "$E2E_DIR/audio.tmp" "$E2E_DIR/sent-$sig.bin"
        [ ! -e "$SOCKET" ] || e2e_fail "SIG$sig: the socket outlived velmar"
        check_status_lines
        python3 "$here/event_log_check.py" events.log "$first_second" "$last_second" \
            '^start, ' '^stop; samples made [0-9]+, ' >&2 || e2e_fail "SIG$sig: the event log has no stop line"
        e2e_log "SIG$sig ended velmar as SIGTERM does"
    done
    ;;
meta-port-away)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/first.bin" --duration 3
    first_pid=$E2E_SIMULATOR_PID
    "$python" "$here/handoff_meta.py" take "$E2E_DIR/audio.dat" "$E2E_DIR/audio.sigmf-meta" "$E2E_DIR/taken" \
        "$E2E_DIR/stop-taking" >"$E2E_DIR/taker.out" 2>&1 &
    taker=$!
    e2e_track "$taker"
    # 20 kB a second: a file of 5 s holds the first line's end and the second's start.
    start_velmar /meta=1 /dt=5 /dec=1 /minsize=100k /maxsize=0
    e2e_wait_until 30 sh -c "! kill -0 $first_pid" || e2e_fail "the first simulator did not end"
    sleep 2
    alive "the lost line"
    start_simulator "$E2E_DIR/second.bin" --duration 4 --hold 30 --report "$E2E_DIR/second.report"
    e2e_wait_until 30 sh -c "[ \$(grep -c '^frames' '$E2E_DIR/simulator.log') -ge 2 ]" ||
        e2e_fail "velmar did not open the port again"
    sleep 1.5
    alive "the returned line"
    # Not a second start: the new pty may have another number, and velmar's instance is named
    # by the device it opened first.
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    touch "$E2E_DIR/stop-taking"
    e2e_wait_until 5 sh -c "! kill -0 $taker" || e2e_fail "the consumer did not end"
    wait "$taker" || e2e_fail "the consumer failed: $(cat "$E2E_DIR/taker.out")"
    sigmf_valid \
        "$E2E_DIR"/taken/*.sigmf-meta >&2 || e2e_fail "metadata that does not validate against the SigMF schema"
    # Every frame of the second line was decoded (it was held open after them).
    second_frames=$(($(wc -c <"$E2E_DIR/second.bin") / 4))
    first_frames=$(($(summary_value "Frames decoded") - second_frames))
    "$python" "$here/handoff_meta.py" break "$E2E_DIR/taken" "$first_frames" "$E2E_DIR/second.report" \
        >"$E2E_DIR/check.out" || status=$?
    e2e_log "metadata: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the file spanning the gap is not described as two segments"
    ;;
port-returns)
    start_simulator "$E2E_DIR/first.bin" --duration 3
    first_pid=$E2E_SIMULATOR_PID
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=1k
    e2e_wait_until 30 sh -c "! kill -0 $first_pid" || e2e_fail "the first simulator did not end"
    e2e_log "first line gone"
    sleep 2
    alive "the lost line"
    # The new simulator sends only once velmar has opened and configured the port again.
    start_simulator "$E2E_DIR/second.bin" --duration 4 --hold 30
    e2e_wait_until 30 sh -c "[ \$(grep -c '^frames' '$E2E_DIR/simulator.log') -ge 2 ]" ||
        e2e_fail "velmar did not open the port again"
    e2e_log "second line streamed: $(tail -n 1 "$E2E_DIR/simulator.log")"
    sleep 1.5
    alive "the returned line"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    stop_consumer
    # The last samples are handed over at the end when they make /minsize, and kept otherwise:
    # which depends on how many bytes the hang-up took with it.
    [ ! -e "$E2E_DIR/audio.tmp" ] || cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/capture.raw"
    # The old samples, then the new ones from the first sync byte on; at most the bytes the
    # kernel still held at the hang-up (up to a cycle's worth) are missing between them.
    check_capture 1 10000 "$E2E_DIR/first.bin" "$E2E_DIR/second.bin"
    first_samples=$(($(wc -c <"$E2E_DIR/first.bin") / 4))
    end=$(sed -n 's/^end //p' "$E2E_DIR/check.out")
    [ "$end" -ge $((first_samples + 8000)) ] || e2e_fail "too few samples of the new line arrived (up to $end)"
    check_status_lines
    # The line went once and came back once, after the two seconds this script waited at least.
    expect_summary "Port failures" 1
    expect_summary "reopenings" 1
    [ "$(summary_value "away")" -ge 2 ] || e2e_fail "the port was away $(summary_value "away") s, at least 2 expected"
    ;;
busy)
    start_simulator "$E2E_DIR/sent.bin" --hold 60
    start_velmar /minsize=1k
    e2e_wait_until 10 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
    # Another user: instances are kept apart per user, so it finds none of its own and tries
    # the port itself. It may open the pty, as a member of the group dialout may a port.
    chmod o+rw "$(readlink -f "$link")"
    nobody_place=/tmp/velmar-$(id -u nobody)
    [ -e "$nobody_place" ] && made_place= || made_place=$nobody_place
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        "$velmar" "/port=$link" /of=other.dat >"$E2E_DIR/other.out" 2>"$E2E_DIR/other.err" &
    other_pid=$!
    e2e_track "$other_pid"
    e2e_wait_until 10 grep -q "$link" "$E2E_DIR/other.err" ||
        e2e_fail "the second velmar did not report the taken port: $(cat "$E2E_DIR/other.err")"
    e2e_log "second velmar: $(cat "$E2E_DIR/other.err")"
    grep -q -i 'busy' "$E2E_DIR/other.err" || e2e_fail "the report does not say that the port is busy"
    kill -TERM "$other_pid"
    expect_exit "$other_pid" 10
    [ -z "$made_place" ] || rm -rf "$made_place"
    [ ! -e "$E2E_DIR/other.tmp" ] || [ ! -s "$E2E_DIR/other.tmp" ] || e2e_fail "samples came from a port held by another"
    alive "the second velmar's attempt"
    e2e_wait_until 10 test -e "$E2E_DIR/audio.tmp" || e2e_fail "the first velmar transfers nothing"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    check_status_lines
    ;;
event-log)
    first_second=$(date +%s)
    start_simulator "$E2E_DIR/first.bin" --duration 3
    first_pid=$E2E_SIMULATOR_PID
    start_consumer "$E2E_DIR/audio.dat"
    # 625 samples a second: a file of 2 KiB (512 samples) fills in 0.8 s, while the ring's 4096
    # samples last 6.5 s, so the stall ends before anything is lost.
    start_velmar /dec=4 /minsize=1k /maxsize=2k /log=events.log
    e2e_wait_until 30 sh -c "! kill -0 $first_pid" || e2e_fail "the first simulator did not end"
    e2e_wait_until 10 grep -q ' port .* failed' events.log || e2e_fail "no port failure in the log"
    start_simulator "$E2E_DIR/second.bin" --duration 15 --hold 30
    e2e_wait_until 20 grep -q ' port .* back after ' events.log || e2e_fail "the port's return is not in the log"
    kill -STOP "$CONSUMER_PID"
    e2e_log "consumer stopped"
    e2e_wait_until 10 grep -q ' consumer stalled' events.log || e2e_fail "the stall is not in the log"
    sleep 1
    kill -CONT "$CONSUMER_PID"
    e2e_log "consumer continued"
    e2e_wait_until 10 grep -q ' consumer resumed after ' events.log || e2e_fail "the stall's end is not in the log"
    alive "the stall"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    last_second=$(date +%s)
    cat events.log >&2
    python3 "$here/event_log_check.py" events.log "$first_second" "$last_second" \
        '^start, transfer running, command line "/port=.* /log=events\.log"$' \
        '^port .* failed' '^port .* back after [0-9]+\.[0-9] s away$' \
        '^consumer stalled: output file not consumed$' '^consumer resumed after [0-9]+\.[0-9] s$' \
        '^stop; samples made [0-9]+, ' >&2 || e2e_fail "the event log does not hold the run's events"
    check_status_lines
    # One port failure: the log's time away is the summary's, one figure from one count.
    away_logged=$(sed -n 's/.* back after \([0-9.]*\) s away$/\1/p' events.log)
    away_summed=$(sed -n 's/.*, away: \([0-9.]*\) s$/\1/p' "$E2E_DIR/summary.txt")
    [ -n "$away_logged" ] && [ "$away_logged" = "$away_summed" ] ||
        e2e_fail "the log says the port was away $away_logged s, the summary $away_summed s"
    ;;
log-forwarded)
    link="$E2E_DIR/no-such-port"
    first_second=$(date +%s)
    start_velmar /log=first.log
    [ "$(second_start --log=second.log)" = 0 ] || e2e_fail "the --log start did not end with 0"
    e2e_wait_until 5 grep -q ' event log continued from ' second.log || e2e_fail "the log did not move to second.log"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    last_second=$(date +%s)
    cat first.log second.log >&2
    python3 "$here/event_log_check.py" first.log "$first_second" "$last_second" \
        '^start, transfer running, command line "/port=.* /log=first\.log"$' '^port .* not open: ' \
        '^event log continues in "second\.log" \(forwarded /log\)$' >&2 ||
        e2e_fail "first.log does not end where the log moved"
    [ "$(tail -n 1 first.log | sed 's/^[^ ]* //')" = 'event log continues in "second.log" (forwarded /log)' ] ||
        e2e_fail "first.log goes on after the log moved"
    python3 "$here/event_log_check.py" second.log "$first_second" "$last_second" \
        '^event log continued from "first\.log" \(forwarded /log\); command line "/port=.* /log=first\.log"$' \
        '^stop; ' >&2 || e2e_fail "second.log does not go on to the stop"
    ;;
simultaneous)
    link="$E2E_DIR/no-such-port"
    "$velmar" "/port=$link" >"$E2E_DIR/a.out" 2>"$E2E_DIR/a.err" &
    first=$!
    e2e_track "$first"
    "$velmar" "/port=$link" >"$E2E_DIR/b.out" 2>"$E2E_DIR/b.err" &
    second=$!
    e2e_track "$second"
    e2e_wait_until 20 sh -c "! kill -0 $first || ! kill -0 $second" || e2e_fail "both starts run"
    sleep 1
    if kill -0 "$first" 2>/dev/null; then survivor=$first; ended=$second; else survivor=$second; ended=$first; fi
    kill -0 "$survivor" 2>/dev/null || e2e_fail "both starts ended"
    expect_exit "$ended" 1
    [ "$ended" = "$first" ] && said="$E2E_DIR/a.out" || said="$E2E_DIR/b.out"
    grep -q "^velmar: handed over to velmar (pid $survivor) on " "$said" ||
        e2e_fail "the start that ended did not reach the other: $(cat "$said")"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$survivor" 10
    ;;
stopped-instance)
    start_simulator "$E2E_DIR/sent.bin" --hold 60
    start_consumer "$E2E_DIR/audio.dat"
    # Everything stays in the temporary file: it is there, and open, the whole run.
    start_velmar /minsize=1000k /maxsize=0
    e2e_wait_until 10 test -s "$E2E_DIR/audio.tmp" || e2e_fail "velmar writes no temporary file"
    tmp_inode=$(stat -c %i "$E2E_DIR/audio.tmp")
    socket_inode=$(stat -c %i "$SOCKET")
    kill -STOP "$VELMAR_PID"
    e2e_log "velmar stopped"
    started=$(date +%s)
    status=$(second_start /quit)
    took=$(($(date +%s) - started))
    e2e_log "the second start took $took s: $(cat "$E2E_DIR/second.out")"
    [ "$status" != 0 ] || e2e_fail "the start against a stopped velmar ended with 0"
    [ "$took" -le 6 ] || e2e_fail "the start against a stopped velmar took $took s"
    grep -q "^velmar: velmar (pid $VELMAR_PID) on $(readlink -f "$link") does not answer: stopped or busy; nothing was forwarded$" \
        "$E2E_DIR/second.out" || e2e_fail "the second start did not say that velmar does not answer"
    [ "$(stat -c %i "$SOCKET" 2>/dev/null)" = "$socket_inode" ] || e2e_fail "the stopped velmar's socket was removed"
    [ "$(stat -c %i "$E2E_DIR/audio.tmp" 2>/dev/null)" = "$tmp_inode" ] ||
        e2e_fail "the stopped velmar's temporary file was removed"
    size=$(wc -c <"$E2E_DIR/audio.tmp")
    kill -CONT "$VELMAR_PID"
    e2e_log "velmar continued"
    # The "/quit" waiting in its socket came too late: it captures on.
    e2e_wait_until 10 sh -c "[ \$(wc -c <'$E2E_DIR/audio.tmp') -gt $size ]" || e2e_fail "velmar did not capture on"
    sleep 2
    alive "the late /quit"
    [ "$(stat -c %i "$E2E_DIR/audio.tmp")" = "$tmp_inode" ] || e2e_fail "the temporary file was replaced"
    [ "$(pgrep -c -f -- "^$velmar /port=$link")" = 1 ] || e2e_fail "not exactly one velmar runs on the port"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    check_status_lines
    ;;
quit-nothing-running)
    # A relative name: this scenario's folder is too long for a port setting of 80 characters.
    link=line
    e2e_start_simulator "$E2E_DIR/$link" --wait-for-115200 --wait-timeout 45 --hold 30
    line_settings() {
        python3 -c 'import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(termios.tcgetattr(fd))' "$link"
    }
    before=$(line_settings)
    touch "$E2E_DIR/second.out"
    files=$(ls -A "$E2E_DIR")
    status=$(second_start /of=quit.dat /quit)
    [ "$status" != 0 ] || e2e_fail "/quit with nothing running ended with 0"
    grep -q "^velmar: no velmar runs on $(readlink -f "$link"); nothing was forwarded$" "$E2E_DIR/second.out" ||
        e2e_fail "it did not say that nothing runs: $(cat "$E2E_DIR/second.out")"
    [ "$(line_settings)" = "$before" ] || e2e_fail "the line settings changed: $before, now $(line_settings)"
    [ "$(ls -A "$E2E_DIR")" = "$files" ] || e2e_fail "files were made: $(ls -A "$E2E_DIR")"
    e2e_log "line settings kept: $before"
    ;;
two-ports)
    link_b="$E2E_DIR/com2"
    start_simulator "$E2E_DIR/sent.bin" --hold 60
    e2e_start_simulator "$link_b" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent-b.bin" $signal --hold 60
    mkdir -p "$E2E_DIR/a" "$E2E_DIR/b"
    cd "$E2E_DIR/a"
    start_velmar /minsize=1000k /maxsize=0
    cd "$E2E_DIR/b"
    "$velmar" "/port=$link_b" /minsize=1000k /maxsize=0 >"$E2E_DIR/b.out" 2>"$E2E_DIR/b.err" &
    b_pid=$!
    e2e_track "$b_pid"
    cd "$E2E_DIR"
    for folder in a b; do
        e2e_wait_until 20 test -s "$E2E_DIR/$folder/audio.tmp" || e2e_fail "the velmar in $folder captures nothing"
    done
    kill -0 "$b_pid" 2>/dev/null || e2e_fail "the velmar on the second port ended: $(cat "$E2E_DIR/b.err")"
    [ "$(listening "$E2E_DIR/b.out")" != "$SOCKET" ] || e2e_fail "both ports share a socket"
    "$velmar" "/port=$link_b" /ch=1 >"$E2E_DIR/second-b.out" 2>&1 || e2e_fail "the start for the second port failed"
    reached="velmar: handed over to velmar (pid $b_pid) on $(readlink -f "$link_b"), writing in $(cd b && pwd -P)"
    [ "$(head -n 1 "$E2E_DIR/second-b.out")" = "$reached" ] ||
        e2e_fail "the start for the second port said: $(cat "$E2E_DIR/second-b.out"), not: $reached"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start for the first port did not end with 0"
    expect_exit "$VELMAR_PID" 10
    kill -0 "$b_pid" 2>/dev/null || e2e_fail "the first port's /quit ended the second port's velmar"
    "$velmar" "/port=$link_b" /quit >>"$E2E_DIR/second-b.out" 2>&1 || e2e_fail "the /quit start for the second port failed"
    expect_exit "$b_pid" 10
    ;;
no-xdg)
    link="$E2E_DIR/no-such-port"
    session=$(mktemp -d /tmp/velmar-e2e.XXXXXX)
    # As a login session starts it; a cron job or "sudo -u" has no runtime directory named.
    export XDG_RUNTIME_DIR="$session"
    start_velmar
    unset XDG_RUNTIME_DIR
    rm -rf "$session"
    env -u XDG_RUNTIME_DIR "$velmar" "/port=$link" /ch=1 >"$E2E_DIR/cron.out" 2>&1 ||
        e2e_fail "the start without XDG_RUNTIME_DIR failed: $(cat "$E2E_DIR/cron.out")"
    grep -q "^velmar: handed over to velmar (pid $VELMAR_PID) on " "$E2E_DIR/cron.out" ||
        e2e_fail "the start without XDG_RUNTIME_DIR did not reach the running velmar: $(cat "$E2E_DIR/cron.out")"
    [ "$(pgrep -c -f -- "^$velmar /port=$link")" = 1 ] || e2e_fail "not exactly one velmar runs on the port"
    env -u XDG_RUNTIME_DIR "$velmar" "/port=$link" /quit >>"$E2E_DIR/cron.out" 2>&1 || e2e_fail "the /quit start failed"
    expect_exit "$VELMAR_PID" 10
    ;;
counters)
    # A steady level (no tone, no noise): no value byte is ever 0xFF, so every sync on the line
    # is a frame's own. The faults lie at least four frames apart and end well before the last
    # frame, so each one acts alone: a stray byte is skipped, and the decoder finds step again
    # at the next frame; a lost byte spoils its frame and the next (their seven bytes make one
    # frame of four and three skipped bytes), and step is found again at the frame after.
    sent_frames=10000
    stray_every=104
    lose_every=396
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent.bin" \
        --frames $sent_frames --stray-every $stray_every --lose-every $lose_every --hold 30
    start_velmar /minsize=1000k /maxsize=0
    wait_sent
    [ "$FRAMES" -eq "$sent_frames" ] || e2e_fail "the simulator sent $FRAMES frames, not $sent_frames"
    strays=$(injected stray)
    lost=$(injected lost)
    [ -n "$strays" ] && [ -n "$lost" ] || e2e_fail "the simulator did not say what it injected"
    # Its report, against the options: a stray byte after every 104th frame, a byte lost from
    # every 396th.
    [ "$strays" -eq $((sent_frames / stray_every)) ] && [ "$lost" -eq $((sent_frames / lose_every)) ] ||
        e2e_fail "the simulator injected $strays stray and $lost lost bytes, not one every $stray_every and $lose_every frames"
    [ "$(wc -c <"$E2E_DIR/sent.bin")" -eq $((4 * sent_frames + strays - lost)) ] ||
        e2e_fail "the simulator's copy does not hold the frames with $strays stray and $lost lost bytes"
    sleep 1
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    check_status_lines
    e2e_log "injected: $strays stray bytes, $lost lost bytes"
    expect_summary "Frames decoded" $((sent_frames - lost))
    expect_summary "bytes skipped" $((strays + 3 * lost))
    expect_summary "resyncs" $((strays + lost))
    expect_handoff_lost 0
    expect_summary "Port failures" 0
    # Replay counts the recording of the line as the program counted it live.
    "$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/replay.raw" "$E2E_DIR/sent.bin" 2>"$E2E_DIR/replay-count.log"
    grep -q "^frames $((sent_frames - lost)) skipped $((strays + 3 * lost)) resyncs $((strays + lost))$" \
        "$E2E_DIR/replay-count.log" || e2e_fail "replay counts otherwise: $(cat "$E2E_DIR/replay-count.log")"
    ;;
consumer-stall)
    # Files of at most 8 KiB (2048 samples) and a ring of 4096 samples: a 5 s stall loses some
    # 6000 samples. What the consumer took, and the last temporary file, are replay's output of
    # the bytes sent with one stretch left out: the summary's lost samples are that stretch.
    start_simulator "$E2E_DIR/sent.bin" --duration 12 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=2k /maxsize=8k
    e2e_wait_until 10 sh -c "[ \$(wc -c <'$E2E_DIR/capture.raw' 2>/dev/null || echo 0) -gt 0 ]" ||
        e2e_fail "no file handed over before the stall"
    kill -STOP "$CONSUMER_PID"
    e2e_log "consumer stalled"
    sleep 5
    alive "the consumer's stall"
    kill -CONT "$CONSUMER_PID"
    e2e_log "consumer resumed"
    wait_sent
    sleep 1.5
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    e2e_wait_until 5 sh -c "[ ! -e '$E2E_DIR/audio.dat' ]" || e2e_fail "the consumer left audio.dat"
    stop_consumer
    [ ! -e "$E2E_DIR/audio.tmp" ] || cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/capture.raw"
    check_capture 1 10000 "$E2E_DIR/sent.bin"
    [ "$gaps" -eq 1 ] || e2e_fail "the stall outlasted the ring, yet the capture has $gaps gaps"
    # The gap: where the second run starts in replay's output, less the samples of the first.
    gap=$(awk '/^run/ { if (n++ == 1) print $2 - end; end = $2 + $3 }' "$E2E_DIR/check.out")
    e2e_log "the capture leaves out $gap samples"
    check_status_lines
    expect_handoff_lost "$gap"
    # Lost while the full file waited for the consumer: that is the cause given.
    handoff_books | grep -q "(not_consumed $gap)" || e2e_fail "the hand-off's losses are not the stall's: $(handoff_books)"
    [ "$(summary_value "Files handed over")" -eq "$(files_taken)" ] ||
        e2e_fail "the summary's hand-overs differ from the $(files_taken) files the consumer took"
    [ "$(summary_value "longest wait for the consumer")" -ge 4 ] ||
        e2e_fail "the longest wait for the consumer is shorter than the stall"
    ;;
rate)
    # 30 s of frames at 2525 a second, then the program ends while the line is held open.
    start_simulator "$E2E_DIR/sent.bin" --frame-rate 2525 --duration 31 --hold 30
    start_velmar /minsize=1000k /maxsize=0
    e2e_wait_until 50 grep -q '^frames' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    check_status_lines
    rate=$(sed -n 's/^Input rate: \([0-9.]*\) Hz .*/\1/p' "$E2E_DIR/summary.txt")
    [ -n "$rate" ] || e2e_fail "the summary gives no measured rate"
    awk -v r="$rate" 'BEGIN { d = r / 2525 - 1; exit !(d < 0.0005 && d > -0.0005) }' ||
        e2e_fail "the measured rate $rate Hz is more than 0.05 % from 2525 Hz"
    e2e_log "measured $rate Hz for 2525 Hz sent"
    ;;
sample-times)
    # Standard error on a terminal: its status line, redrawn every tick, gives the latest sample.
    start_stall pty "$E2E_DIR/terminal.out" terminal
    release_stall terminal
    export TERM=xterm
    velmar_stderr=$(cat "$E2E_DIR/terminal/ready")
    start_simulator "$E2E_DIR/first.bin" --frame-rate 2525 --latency 16 --duration 75 \
        --report "$E2E_DIR/first.report"
    first_pid=$E2E_SIMULATOR_PID
    start_velmar /dec=1 /minsize=1000k /maxsize=0
    e2e_wait_until 100 sh -c "! kill -0 $first_pid" || e2e_fail "the first simulator did not end"
    sleep 2
    start_simulator "$E2E_DIR/second.bin" --frame-rate 2525 --latency 16 --duration 15 --hold 30 \
        --report "$E2E_DIR/second.report"
    e2e_wait_until 40 sh -c "[ \$(grep -c '^frames' '$E2E_DIR/simulator.log') -ge 2 ]" ||
        e2e_fail "velmar did not open the port again"
    sleep 0.5
    end_within 10
    stop_stall terminal
    tr -d '\r' <"$E2E_DIR/terminal.out" >"$E2E_DIR/velmar.err"
    # Every frame of the second line was decoded (it was held open after them): the first
    # line's decoded frames are the rest of the total.
    second_frames=$(($(wc -c <"$E2E_DIR/second.bin") / 4))
    first_frames=$(($(summary_value "Frames decoded") - second_frames))
    e2e_log "frames decoded from the first line: $first_frames of $(($(wc -c <"$E2E_DIR/first.bin") / 4)) sent"
    grep -o 'latest sample [0-9]* at [^ ]* +/- [0-9.]* ms' "$E2E_DIR/velmar.err" | uniq >"$E2E_DIR/times.txt"
    python3 "$here/sample_times_check.py" "$E2E_DIR/times.txt" "$E2E_DIR/first.report" "$first_frames" \
        "$E2E_DIR/second.report" >"$E2E_DIR/times.out" || status=$?
    e2e_log "sample times: $(tr '\n' ';' <"$E2E_DIR/times.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "sample times beyond their limits"
    ;;
unread-terminal)
    start_stall pty "$E2E_DIR/terminal.out" terminal
    start_simulator "$E2E_DIR/sent.bin" --duration 15 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    # A terminal that the panel is redrawn on.
    export TERM=xterm
    velmar_stderr=$(cat "$E2E_DIR/terminal/ready")
    start_velmar /minsize=4k /maxsize=6k
    wait_sent
    sleep 1.5
    alive "15 s of an unread terminal"
    release_stall terminal
    sleep 1
    end_within 10
    stop_stall terminal
    expect_all_delivered
    tr -d '\r' <"$E2E_DIR/terminal.out" >"$E2E_DIR/velmar.err"
    LC_ALL=C grep -q "$(printf '\033')\[3A" "$E2E_DIR/velmar.err" || e2e_fail "the panel was not redrawn in place"
    grep -q '^Stream since start:$' "$E2E_DIR/velmar.err" || e2e_fail "no summary reached the terminal"
    expect_handoff_lost 0

    # A terminal that is never read again: the end does not wait for it.
    start_stall pty "$E2E_DIR/stuck.out" stuck
    link="$E2E_DIR/no-such-port"
    velmar_stderr=$(cat "$E2E_DIR/stuck/ready")
    start_velmar
    sleep 1
    alive "an unread terminal without a port"
    end_within 8
    stop_stall stuck
    ;;
hung-log | stalled-log)
    if [ "$scenario" = hung-log ]; then
        start_stall lease "$E2E_DIR/events.log" log
    else
        start_stall fifo "$E2E_DIR/events.log" log
    fi
    start_simulator "$E2E_DIR/sent.bin" --duration 15 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=4k /maxsize=6k /log=events.log
    wait_sent
    # A forwarded command line is logged too, and still applied at once.
    [ "$(second_start /ch=7)" = 0 ] || e2e_fail "the /ch=7 start did not end with 0"
    e2e_wait_until 5 status_shows ' illegal parameter value$' || e2e_fail "no status line for the rejected /ch=7"
    sleep 1.5
    alive "15 s of a log that takes nothing"
    end_within 8
    stop_stall log
    expect_all_delivered
    check_status_lines
    expect_handoff_lost 0
    ;;
notify)
    start_simulator "$E2E_DIR/sent.bin" --duration 8 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    python3 "$here/notify_listener.py" "$E2E_DIR/notify.sock" "$E2E_DIR/notify.log" \
        "$velmar" --status --port "$link" &
    e2e_track $!
    e2e_wait_until 5 test -S "$E2E_DIR/notify.sock" || e2e_fail "the notification socket did not stand"
    NOTIFY_SOCKET="$E2E_DIR/notify.sock" WATCHDOG_USEC=3000000 start_velmar /minsize=4k /maxsize=6k
    e2e_wait_until 10 grep -q ' command ' "$E2E_DIR/notify.log" || e2e_fail "no READY=1: $(cat "$E2E_DIR/notify.log")"
    head -n 1 "$E2E_DIR/notify.log" | grep -q ' READY=1|STATUS=' || e2e_fail "the first message is not READY=1"
    grep -q ' command 0$' "$E2E_DIR/notify.log" || e2e_fail "at READY=1, --status was not answered"
    # watchdog_gaps FROM TO: the longest time between WATCHDOG=1 messages (and from FROM to the
    # first, and from the last to TO), in milliseconds since the listener started.
    watchdog_gaps() {
        awk -v from="$1" -v to="$2" '$2 == "WATCHDOG=1" && $1 >= from && $1 <= to { if ($1 - last > gap) gap = $1 - last; last = $1 }
            BEGIN { last = from } END { if (to - last > gap) gap = to - last; print gap }' "$E2E_DIR/notify.log"
    }
    now_ms() { tail -n 1 "$E2E_DIR/notify.log" | cut -d' ' -f1; }
    sleep 3
    flowing=$(now_ms)
    gap=$(watchdog_gaps 1500 "$flowing")
    [ "$gap" -le 1500 ] || e2e_fail "while frames flow, $gap ms passed without WATCHDOG=1"
    e2e_log "frames flowing: WATCHDOG=1 at most $gap ms apart"
    # A consumer that takes nothing is a status, not a hang.
    kill -STOP "$CONSUMER_PID"
    e2e_wait_until 15 grep -q 'STATUS=output file not consumed' "$E2E_DIR/notify.log" ||
        e2e_fail "no status that the output file is not consumed"
    stalled=$(now_ms)
    sleep 3
    gap=$(watchdog_gaps "$stalled" "$(now_ms)")
    [ "$gap" -le 1500 ] || e2e_fail "while the consumer took nothing, $gap ms passed without WATCHDOG=1"
    e2e_log "consumer stopped: WATCHDOG=1 at most $gap ms apart"
    kill -CONT "$CONSUMER_PID"
    # A silent line is a status too.
    wait_sent
    e2e_wait_until 10 grep -q 'STATUS=no frames from the port' "$E2E_DIR/notify.log" ||
        e2e_fail "no status that no frames come: $(cut -d' ' -f2- "$E2E_DIR/notify.log" | grep STATUS)"
    silent=$(now_ms)
    sleep 3
    gap=$(watchdog_gaps "$silent" "$(now_ms)")
    [ "$gap" -le 1500 ] || e2e_fail "while the line was silent, $gap ms passed without WATCHDOG=1"
    e2e_log "line silent: WATCHDOG=1 at most $gap ms apart"
    end_within 10
    tail -n 1 "$E2E_DIR/notify.log" | grep -q ' STOPPING=1|STATUS=' || e2e_fail "the last message is not STOPPING=1"
    e2e_log "messages: $(cut -d' ' -f2- "$E2E_DIR/notify.log" | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
    stop_consumer
    check_status_lines
    # Without NOTIFY_SOCKET nothing reaches the socket.
    lines=$(wc -l <"$E2E_DIR/notify.log")
    link="$E2E_DIR/no-such-port"
    start_velmar
    sleep 1.5
    end_within 10
    [ "$(wc -l <"$E2E_DIR/notify.log")" = "$lines" ] || e2e_fail "velmar without NOTIFY_SOCKET sent messages"
    ;;
watchdog-stuck)
    link="$E2E_DIR/no-such-port"
    # Samples an earlier run left, under a lease: opening the file to recover it waits.
    head -c 4000 /dev/zero >"$E2E_DIR/audio.tmp"
    start_stall lease "$E2E_DIR/audio.tmp" lease
    python3 "$here/notify_listener.py" "$E2E_DIR/notify.sock" "$E2E_DIR/notify.log" &
    e2e_track $!
    e2e_wait_until 5 test -S "$E2E_DIR/notify.sock" || e2e_fail "the notification socket did not stand"
    NOTIFY_SOCKET="$E2E_DIR/notify.sock" WATCHDOG_USEC=3000000 "$velmar" "/port=$link" \
        >"$E2E_DIR/velmar.out" 2>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 10 grep -q ' READY=1' "$E2E_DIR/notify.log" || e2e_fail "no READY=1"
    sleep 4
    alive "the hung transfer"
    grep -q 'WATCHDOG=1' "$E2E_DIR/notify.log" && e2e_fail "WATCHDOG=1 while the transfer hangs: $(cat "$E2E_DIR/notify.log")"
    e2e_log "4 s of a hung transfer: READY=1, no WATCHDOG=1"
    release_stall lease
    e2e_wait_until 5 grep -q 'WATCHDOG=1' "$E2E_DIR/notify.log" || e2e_fail "no WATCHDOG=1 once the hang ended"
    ls "$E2E_DIR"/audio-recovered-*.tmp >/dev/null 2>&1 || e2e_fail "the left file was not recovered: $(ls "$E2E_DIR")"
    end_within 10
    stop_stall lease
    e2e_log "after the hang: WATCHDOG=1 again, the left file set aside as $(cd "$E2E_DIR" && ls audio-recovered-*.tmp)"
    ;;
status)
    # A relative name: this scenario's folder is too long for a port setting of 80 characters.
    link=line
    e2e_start_simulator "$E2E_DIR/$link" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent.bin" $signal --hold 60
    line_settings() {
        python3 -c 'import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(termios.tcgetattr(fd))' "$link"
    }
    before=$(line_settings)
    files=$(ls -A "$E2E_DIR")
    status=0
    "$velmar" --status --port "$link" >"$E2E_DIR/status.out" 2>"$E2E_DIR/status.err" || status=$?
    [ "$status" != 0 ] || e2e_fail "--status with nothing running ended with 0"
    [ "$(cat "$E2E_DIR/status.err")" = "velmar: no velmar runs on $(readlink -f "$link")" ] ||
        e2e_fail "--status with nothing running said: $(cat "$E2E_DIR/status.err")"
    [ ! -s "$E2E_DIR/status.out" ] || e2e_fail "--status with nothing running printed: $(cat "$E2E_DIR/status.out")"
    rm "$E2E_DIR/status.out" "$E2E_DIR/status.err"
    [ "$(line_settings)" = "$before" ] || e2e_fail "the line settings changed: $before, now $(line_settings)"
    [ "$(ls -A "$E2E_DIR")" = "$files" ] || e2e_fail "files were made: $(ls -A "$E2E_DIR")"
    e2e_log "nothing running: one line, exit $status, line settings and folder untouched"
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=4k /maxsize=6k /dec=6
    e2e_wait_until 20 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
    sleep 3
    "$velmar" "/port=$link" --status >"$E2E_DIR/status.out" 2>"$E2E_DIR/status.err" ||
        e2e_fail "--status against a running velmar failed: $(cat "$E2E_DIR/status.err")"
    [ "$(head -n 1 "$E2E_DIR/status.out")" = "velmar (pid $VELMAR_PID) on $(readlink -f "$link")" ] ||
        e2e_fail "--status began with: $(head -n 1 "$E2E_DIR/status.out")"
    grep -q "^Cmd line: \"/port=$link /minsize=4k /maxsize=6k /dec=6\"\$" "$E2E_DIR/status.out" ||
        e2e_fail "--status did not give the running velmar's command line"
    grep -q '^Output: 16 bit integer, 2 component(s)/sample, 416.6 samples/second$' "$E2E_DIR/status.out" ||
        e2e_fail "--status did not give the running velmar's output"
    decoded=$(sed -n 's/^Frames decoded: \([0-9]*\),.*/\1/p' "$E2E_DIR/status.out")
    sent=$(($(wc -c <"$E2E_DIR/sent.bin") / 4))
    [ -n "$decoded" ] && [ "$decoded" -ge 2500 ] && [ "$decoded" -le "$sent" ] ||
        e2e_fail "--status counts ${decoded:-no} frames decoded, $sent sent so far"
    LC_ALL=C grep -q "$(printf '\r')" "$E2E_DIR/status.out" && e2e_fail "--status printed carriage returns"
    [ ! -s "$E2E_DIR/status.err" ] || e2e_fail "--status said on standard error: $(cat "$E2E_DIR/status.err")"
    e2e_log "running: $(head -n 1 "$E2E_DIR/status.out"), $decoded frames decoded of $sent sent"
    kill -STOP "$VELMAR_PID"
    started=$(date +%s)
    status=0
    "$velmar" --status --port "$link" >"$E2E_DIR/status.out" 2>"$E2E_DIR/status.err" || status=$?
    took=$(($(date +%s) - started))
    kill -CONT "$VELMAR_PID"
    [ "$status" != 0 ] || e2e_fail "--status against a stopped velmar ended with 0"
    [ "$took" -le 6 ] || e2e_fail "--status against a stopped velmar took $took s"
    [ "$(cat "$E2E_DIR/status.err")" = "velmar: velmar (pid $VELMAR_PID) on $(readlink -f "$link") does not answer: stopped or busy" ] ||
        e2e_fail "--status against a stopped velmar said: $(cat "$E2E_DIR/status.err")"
    e2e_log "stopped: $(cat "$E2E_DIR/status.err") after $took s"
    sleep 1
    alive "the status queries"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    check_status_lines
    ;;
syscalls)
    command -v strace >/dev/null || {
        e2e_log "strace is not installed: skipped"
        exit 77
    }
    start_simulator "$E2E_DIR/sent.bin" --duration 4 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    # A sanitizer build's leak check cannot run under ptrace: it is left out of this run.
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o "$E2E_DIR/strace.txt" "$velmar" "/port=$link" /minsize=4k /maxsize=6k /log=events.log /archive=arch \
        >"$E2E_DIR/velmar.out" 2>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 20 grep -q '^Second starts for ' "$E2E_DIR/velmar.out" || e2e_fail "velmar does not listen"
    wait_sent
    [ "$(second_start /ch=1)" = 0 ] || e2e_fail "the second start did not end with 0"
    "$velmar" --status --port "$link" >"$E2E_DIR/status.out" || e2e_fail "--status failed"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    stop_consumer
    [ "$(files_taken)" -ge 2 ] || e2e_fail "the consumer took $(files_taken) files"
    sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$E2E_DIR/strace.txt" | sort -u >"$E2E_DIR/used.txt"
    python3 -c '
import subprocess, sys
def members(group, seen):
    names = set()
    listing = subprocess.run(["systemd-analyze", "syscall-filter", group], capture_output=True, text=True, check=True)
    for line in listing.stdout.splitlines()[1:]:
        name = line.strip()
        if name.startswith("@") and name not in seen:
            seen.add(name)
            names |= members(name, seen)
        elif name and not name.startswith("#"):
            names.add(name)
    return names
# What the system unit allows: its SystemCallFilter= line, groups and single calls.
allowed = set()
for line in open(sys.argv[2]):
    if line.startswith("SystemCallFilter="):
        for entry in line.split("=", 1)[1].split():
            allowed |= members(entry, set()) if entry.startswith("@") else {entry}
used = set(open(sys.argv[1]).read().split())
outside = sorted(used - allowed)
if outside:
    sys.exit("outside what the unit allows: " + " ".join(outside))
print(len(used), "system calls, all allowed by the unit")
' "$E2E_DIR/used.txt" "$(dirname "$0")/../../packaging/velmar@.service.in" >"$E2E_DIR/syscalls.log" 2>&1 ||
        e2e_fail "$(cat "$E2E_DIR/syscalls.log")"
    e2e_log "$(cat "$E2E_DIR/syscalls.log")"
    ;;
hung-metrics)
    # The metrics file's folder is on a file system that hangs for 12 s of capture: not a frame
    # is lost to it. Released, the file comes. Then a forwarded "--metrics" names a folder that
    # is not there: said once on standard error and once in the event log, however often it fails.
    [ "$(id -u)" -eq 0 ] || {
        e2e_log "a file system that hangs is made with a loop device, which needs root: skipped"
        exit 77
    }
    start_stall frozen "$E2E_DIR/frozen" metrics
    start_simulator "$E2E_DIR/sent.bin" --duration 12 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=4k /maxsize=6k /metrics=frozen/velmar.prom /log=events.log
    # Thawed before velmar is stopped should this run fail: its writer waits in the file system.
    e2e_track "$(cat "$E2E_DIR/metrics.pid")"
    wait_sent
    alive "12 s of a metrics file whose file system hangs"
    [ ! -e "$E2E_DIR/frozen/velmar.prom" ] || e2e_fail "a metrics file came while its file system hung"
    release_stall metrics
    e2e_wait_until 5 test -s "$E2E_DIR/frozen/velmar.prom" || e2e_fail "no metrics file once the file system answered"
    [ "$(second_start --metrics missing/velmar.prom)" = 0 ] || e2e_fail "the --metrics start did not end with 0"
    e2e_wait_until 5 status_shows 'metrics file: cannot create "missing/velmar.prom.new": ' ||
        e2e_fail "no status line for the metrics file that cannot be written"
    sleep 1
    end_within 8
    stop_stall metrics
    expect_all_delivered
    expect_handoff_lost 0
    # The end's file failed too: still one line in each.
    [ "$(grep -c 'metrics file: cannot create' "$E2E_DIR/velmar.err")" -eq 1 ] ||
        e2e_fail "the metrics failure was said $(grep -c 'metrics file: cannot create' "$E2E_DIR/velmar.err") times on standard error"
    [ "$(grep -c ' metrics file: cannot create "missing/velmar.prom.new": ' "$E2E_DIR/events.log")" -eq 1 ] ||
        e2e_fail "the event log does not say the metrics failure once: $(grep 'metrics' "$E2E_DIR/events.log")"
    ;;
crash-restart)
    # A minimum of 64 KiB is 6.5 s of samples at /dec=1: until then they all sit in the temporary
    # file, which a killed velmar leaves behind. The frames the simulator sends while no velmar
    # runs wait in the pty for the next one.
    start_simulator "$E2E_DIR/sent.bin" --duration 12 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    for round in 1 2 3; do
        launch_velmar "killed-$round" /dec=1 /minsize=64k /maxsize=0 /log=events.log
        e2e_wait_until 20 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
        sleep 2
        alive "round $round"
        kill -KILL "$VELMAR_PID"
        wait "$VELMAR_PID" 2>/dev/null || true
        [ -s "$E2E_DIR/audio.tmp" ] || e2e_fail "the killed velmar left no samples in audio.tmp"
        e2e_log "velmar killed in round $round, $(wc -c <"$E2E_DIR/audio.tmp") bytes left in audio.tmp"
        sleep 0.3
    done
    launch_velmar velmar /dec=1 /minsize=64k /maxsize=0 /log=events.log
    wait_sent
    sleep 1.5
    alive "the last stretch"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    e2e_wait_until 5 sh -c "[ ! -e '$E2E_DIR/audio.dat' ]" || e2e_fail "the consumer left audio.dat"
    stop_consumer
    [ "$(files_taken)" -ge 3 ] || e2e_fail "the consumer took $(files_taken) files, not one per killed velmar"
    grep -q 'recovered the temporary file of an earlier run' "$E2E_DIR/velmar.err" ||
        e2e_fail "the last start did not show the recovery in its status"
    recoveries=$(grep -c 'status: recovered the temporary file of an earlier run: .* goes to the consumer first' events.log)
    [ "$recoveries" -eq 3 ] || e2e_fail "the event log tells $recoveries hand-overs of a left file, not 3"
    cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/capture.raw"
    # Every sample taken is replay's for the frames sent, in order, with one stretch missing per
    # crash at most; replay's values are also the frames' own (16-bit: the 12-bit code times 8).
    check_capture 3 20000 "$E2E_DIR/sent.bin"
    python3 -c '
import struct, sys
sent = open(sys.argv[1], "rb").read()
out = bytearray()
for at in range(0, len(sent) - 3, 4):
    if sent[at] != 0xFF:
        sys.exit("no sync byte at %d" % at)
    high = sent[at + 3]
    out += struct.pack("<hh", (sent[at + 1] | (high & 0x0F) << 8) * 8, (sent[at + 2] | (high & 0xF0) << 4) * 8)
open(sys.argv[2], "wb").write(out)
' "$E2E_DIR/sent.bin" "$E2E_DIR/frames.raw" || e2e_fail "the simulator's copy is not whole frames"
    cmp "$E2E_DIR/frames.raw" "$E2E_DIR/reference.raw" >&2 || e2e_fail "replay's samples are not the frames sent"
    end=$(sed -n 's/^end //p' "$E2E_DIR/check.out")
    [ "$end" -eq "$FRAMES" ] || e2e_fail "the capture ends at sample $end, not at the last of $FRAMES frames"
    # The samples each crash cost: the gaps between the runs (and before the first).
    awk '/^run/ { print $2 - end; end = $2 + $3 }' "$E2E_DIR/check.out" >"$E2E_DIR/gaps.txt"
    e2e_log "samples missing per crash: $(grep -v '^0$' "$E2E_DIR/gaps.txt" | tr '\n' ' ')"
    awk '$1 >= 2500 { bad = 1 } END { exit bad }' "$E2E_DIR/gaps.txt" ||
        e2e_fail "a crash cost a second of samples or more: $(tr '\n' ' ' <"$E2E_DIR/gaps.txt")"
    check_status_lines
    ;;
meta-recovery)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    start_simulator "$E2E_DIR/sent.bin" --duration 8 --hold 30 --report "$E2E_DIR/schedule.report"
    # The consumer has stopped: the earlier file and its metadata stay untaken, so everything
    # the first velmar captures stays in its temporary file.
    echo earlier >"$E2E_DIR/audio.dat"
    echo '{}' >"$E2E_DIR/audio.sigmf-meta"
    launch_velmar killed /meta=1 /dt=5 /dec=1 /minsize=4k /maxsize=0
    e2e_wait_until 20 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
    sleep 2.5
    alive "the capture"
    kill -KILL "$VELMAR_PID"
    wait "$VELMAR_PID" 2>/dev/null || true
    [ -s "$E2E_DIR/audio.tmp" ] || e2e_fail "the killed velmar left no samples in audio.tmp"
    e2e_log "velmar killed, $(wc -c <"$E2E_DIR/audio.tmp") bytes left in audio.tmp"
    sigmf_valid \
        "$E2E_DIR/audio.tmp.sigmf-meta" >&2 || e2e_fail "the record beside audio.tmp is no valid SigMF metadata"
    cp "$E2E_DIR/audio.tmp" "$E2E_DIR/left.tmp"
    # The consumer is back (the example consumer, taking the metadata too) and takes the earlier
    # pair; then velmar starts again.
    rm "$E2E_DIR/audio.dat" "$E2E_DIR/audio.sigmf-meta"
    "$VELMAR_TOOLS/example_consumer" --watch "$E2E_DIR/audio.dat" --capture "$E2E_DIR/capture.raw" \
        --meta "$E2E_DIR/meta" --poll-ms 20 >"$E2E_DIR/consumer.out" 2>&1 &
    CONSUMER_PID=$!
    e2e_track "$CONSUMER_PID"
    launch_velmar velmar /meta=1 /dt=5 /dec=1 /minsize=4k /maxsize=0
    e2e_wait_until 10 grep -q ' file 2: ' "$E2E_DIR/consumer.out" || e2e_fail "fewer than 2 files were handed over"
    end_within 10
    stop_consumer
    # Each file came with its metadata, named by where its bytes begin in the capture; the
    # first is the leftover, whole samples of it.
    grep ' file [0-9]*: ' "$E2E_DIR/consumer.out" | grep -v ', metadata ' >&2 && e2e_fail "a file went over without its metadata"
    offset=0
    for bytes in $(sed -n 's/.* file [0-9]*: \([0-9]*\) bytes.*/\1/p' "$E2E_DIR/consumer.out"); do
        [ -e "$E2E_DIR/meta/capture.raw-at-$offset.sigmf-meta" ] || e2e_fail "no metadata for the file at byte $offset"
        offset=$((offset + bytes))
    done
    left=$(wc -c <"$E2E_DIR/left.tmp")
    whole=$((left - left % 8))
    head -c "$whole" "$E2E_DIR/capture.raw" >"$E2E_DIR/first.dat"
    cmp -n "$whole" "$E2E_DIR/first.dat" "$E2E_DIR/left.tmp" >&2 || e2e_fail "the first file handed over is not the leftover"
    [ -e "$E2E_DIR/meta/capture.raw-at-$whole.sigmf-meta" ] || e2e_fail "the leftover's file is not its whole samples"
    sigmf_valid \
        "$E2E_DIR"/meta/*.sigmf-meta >&2 || e2e_fail "metadata that does not validate against the SigMF schema"
    "$python" "$here/handoff_meta.py" recovered "$E2E_DIR/meta/capture.raw-at-0.sigmf-meta" "$E2E_DIR/first.dat" \
        "$E2E_DIR/sent.bin" "$E2E_DIR/schedule.report" >"$E2E_DIR/check.out" || status=$?
    e2e_log "$(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "the recovered file and its metadata disagree with what was sent"
    grep -q 'goes to the consumer first, as audio.dat, with its metadata' "$E2E_DIR/velmar.err" ||
        e2e_fail "the status did not tell the recovery with its metadata"
    check_status_lines
    ;;
planted-link)
    # Someone who may write in the folder plants links to one of the user's files under the
    # names velmar creates, before the start and again whenever the temporary name is free.
    victim="$E2E_DIR/victim.dat"
    printf 'the user'"'"'s own file\n' >"$victim"
    cp "$victim" "$E2E_DIR/victim.orig"
    ln -s "$victim" "$E2E_DIR/audio.tmp"
    ln -s "$victim" "$E2E_DIR/audio.tmp.format"
    ln -s "$victim" "$E2E_DIR/audio.tmp.sigmf-meta"
    ln -s "$victim" "$E2E_DIR/audio.tmp.sigmf-meta.new"
    : >"$E2E_DIR/planted.log"
    (
        while [ ! -e "$E2E_DIR/stop-planting" ]; do
            ln -s "$victim" "$E2E_DIR/audio.tmp" 2>/dev/null && echo planted >>"$E2E_DIR/planted.log"
            sleep 0.01
        done
    ) &
    planter=$!
    e2e_track "$planter"
    start_simulator "$E2E_DIR/sent.bin" --duration 4 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    launch_velmar velmar /minsize=4k /maxsize=6k
    wait_sent
    sleep 1.5
    alive "the planted links"
    touch "$E2E_DIR/stop-planting"
    wait "$planter" 2>/dev/null || true
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    e2e_wait_until 5 sh -c "[ ! -e '$E2E_DIR/audio.dat' ]" || e2e_fail "the consumer left audio.dat"
    stop_consumer
    cmp "$victim" "$E2E_DIR/victim.orig" >&2 || e2e_fail "velmar wrote through a planted link"
    [ ! -L "$victim" ] || e2e_fail "the victim became a link"
    planted=$(wc -l <"$E2E_DIR/planted.log")
    [ "$(files_taken)" -ge 3 ] || e2e_fail "only $(files_taken) files were handed over"
    [ "$planted" -ge 2 ] || e2e_fail "links were planted only $planted times between hand-offs"
    e2e_log "links planted $planted times, $(files_taken) files handed over"
    # The samples went into files of velmar's own: all of them reached the consumer, or the last
    # temporary file.
    [ -L "$E2E_DIR/audio.tmp" ] || [ ! -e "$E2E_DIR/audio.tmp" ] || cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/capture.raw"
    expect_every_frame "$E2E_DIR/capture.raw" "$E2E_DIR/sent.bin"
    check_status_lines
    ;;
silent-line)
    start_simulator "$E2E_DIR/sent.bin" --duration 20 --hold 30
    simulator_pid=$E2E_SIMULATOR_PID
    start_velmar /minsize=1000k /maxsize=0 /log=events.log
    e2e_wait_until 10 test -s "$E2E_DIR/sent.bin" || e2e_fail "the simulator never started sending"
    sleep 2
    kill -STOP "$simulator_pid"
    silent_from=$(date +%s.%N)
    e2e_log "simulator stopped: the line is silent, the port open"
    e2e_wait_until 3 status_shows ' no frames from the port' ||
        e2e_fail "no status line says 'no frames from the port' within 3 s of the silence"
    shown=$(date +%s.%N)
    e2e_log "silence shown after $(awk -v a="$silent_from" -v b="$shown" 'BEGIN { printf "%.1f", b - a }') s"
    sleep $(awk -v a="$silent_from" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", 6 - (b - a) }')
    kill -CONT "$simulator_pid"
    silent_until=$(date +%s.%N)
    made=$(awk -v a="$silent_from" -v b="$silent_until" 'BEGIN { printf "%.2f", b - a }')
    e2e_log "simulator continued after $made s"
    e2e_wait_until 5 sh -c "sed -n '/no frames from the port/,\$p' '$E2E_DIR/velmar.err' | grep -q ' no error\$'" ||
        e2e_fail "the status did not clear when frames came again"
    alive "the silent line"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    cat events.log >&2
    check_status_lines
    told=$(sed -n 's/.* again after \([0-9.]*\) s of silence$/\1/p' events.log)
    [ -n "$told" ] || e2e_fail "the event log does not give the silence's length"
    awk -v t="$told" -v m="$made" 'BEGIN { d = t - m; exit !(d < 0.5 && d > -0.5) }' ||
        e2e_fail "the log says $told s of silence, the test made $made s"
    grep -q ' no frames from port .* line silent$' events.log || e2e_fail "the silence's beginning is not in the log"
    ;;
option-errors)
    # Relative, so that a long checkout path cannot bring it over the port name's 80 characters.
    link=no-such-port
    "$velmar" /dec=0 /chanels=1 --bogus --port "$link" --log events.log >"$E2E_DIR/velmar.out" 2>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 20 grep -q '^Second starts for ' "$E2E_DIR/velmar.out" || e2e_fail "velmar does not listen"
    [ "$(second_start /ch=7 /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    cat "$E2E_DIR/velmar.err" events.log >&2
    for said in 'option "/dec=0": illegal parameter value (1 to 531441)' \
        'option "/chanels=1": illegal parameter value (1 or 2); taken as "/ch" with the value "anels=1"' \
        'unknown option "/bogus"'; do
        grep -q -F -x "velmar: $said" "$E2E_DIR/velmar.err" || e2e_fail "standard error does not say: velmar: $said"
        grep -q -F " $said" events.log || e2e_fail "the event log does not say: $said"
    done
    grep -q -F "velmar: $link: No such file or directory" "$E2E_DIR/velmar.err" ||
        e2e_fail "the port's failure is not said beside the option errors"
    grep -q -F ' forwarded command line: option "/ch=7": illegal parameter value (1 or 2)' events.log ||
        e2e_fail "the forwarded command line's problem is not in the event log"
    grep -q -F "command line \"/dec=0 /chanels=1 /bogus /port=$link /log=events.log\"" events.log ||
        e2e_fail "--port and --log did not take the next argument as their value"
    ;;
long-command-line)
    # As the service starts it: the port last, behind more than 255 characters of options.
    start_simulator "$E2E_DIR/sent.bin" --duration 3 --hold 30
    folder="arch-$(printf '%0200d' 0)"
    "$velmar" /log=events.log --archive "$folder" /rotate=600 --handoff 0 "--port=$link" \
        >"$E2E_DIR/velmar.out" 2>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 20 grep -q '^Second starts for ' "$E2E_DIR/velmar.out" || e2e_fail "velmar does not listen"
    wait_sent
    sleep 1.5
    # A running velmar takes 255 characters: a forwarded start that had more says what it left out.
    "$velmar" "/port=$link" /ch=1 "/log=$(printf '%0250d' 0).log" >"$E2E_DIR/second.out" 2>"$E2E_DIR/second.err" &&
        e2e_fail "a forwarded start that lost a token ended with 0"
    grep -q -F "not handed over: /log=0000" "$E2E_DIR/second.err" ||
        e2e_fail "the forwarded start does not name what it left out: $(cat "$E2E_DIR/second.err")"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    ls "$folder" | grep -q '\.sigmf-meta$' || e2e_fail "no recording in the archive named beyond 255 characters"
    grep -q -F "/rotate=600 /handoff=0 /port=$link\"" events.log ||
        e2e_fail "the event log's start does not hold the whole command line: $(head -n 3 events.log)"
    [ ! -e "$(printf '%0250d' 0).log" ] || e2e_fail "the option left out was applied"
    ;;
stall-figures)
    start_simulator "$E2E_DIR/sent.bin" --duration 24 --hold 30
    start_consumer "$E2E_DIR/audio.dat"
    start_velmar /minsize=2k /maxsize=8k /log=events.log
    e2e_wait_until 10 sh -c "[ \$(wc -c <'$E2E_DIR/capture.raw' 2>/dev/null || echo 0) -gt 0 ]" ||
        e2e_fail "no file handed over before the stall"
    kill -STOP "$CONSUMER_PID"
    e2e_log "consumer stopped"
    sleep 16
    alive "the consumer's stall"
    kill -CONT "$CONSUMER_PID"
    e2e_log "consumer continued"
    e2e_wait_until 10 grep -q ' consumer resumed after ' events.log || e2e_fail "the stall's end is not in the log"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    stop_consumer
    cat events.log >&2
    check_status_lines
    longest=$(sed -n 's/.*longest wait for the consumer: \([0-9.]*\) s.*/\1/p' "$E2E_DIR/summary.txt")
    logged=$(sed -n 's/.* consumer resumed after \([0-9.]*\) s$/\1/p' events.log | head -n 1)
    stopped=$(sed -n 's/.*longest consumer wait \([0-9.]*\) s.*/\1/p' events.log)
    e2e_log "longest wait: summary $longest s, stall in the log $logged s, stop line $stopped s"
    [ -n "$longest" ] && [ "$longest" = "$logged" ] && [ "$longest" = "$stopped" ] ||
        e2e_fail "the summary says $longest s, the log's stall $logged s and its stop line $stopped s"
    awk -v w="$longest" 'BEGIN { exit !(w >= 15.5 && w <= 17.5) }' || e2e_fail "a 16 s stall measured $longest s"
    not_consumed=$(sed -n 's/.*not consumed: \([0-9.]*\) s.*/\1/p' "$E2E_DIR/summary.txt")
    awk -v n="$not_consumed" -v w="$longest" 'BEGIN { exit !(n >= w) }' ||
        e2e_fail "not consumed ($not_consumed s) is shorter than the longest wait ($longest s)"
    loss_lines=$(grep -c -e ' lost [0-9]' -e ' still losing ' -e ' no samples lost ' events.log || true)
    [ "$loss_lines" -le 3 ] || e2e_fail "$loss_lines log lines for the stall's losses"
    ;;
metrics)
    # node_exporter's textfile folder: the metrics file and nothing else, as the collector sees it.
    mkdir -p "$E2E_DIR/textfile"
    prom=$E2E_DIR/textfile/velmar.prom
    began=$(date +%s)
    start_simulator "$E2E_DIR/sent.bin" --duration 12 --hold 30 --report "$E2E_DIR/schedule.report"
    start_consumer "$E2E_DIR/audio.dat"
    python3 "$here/metrics_reader.py" "$prom" "$E2E_DIR/reader.stop" >"$E2E_DIR/reader.log" 2>&1 &
    READER_PID=$!
    e2e_track "$READER_PID"
    start_velmar /minsize=4k /maxsize=8k "--metrics=$prom"
    e2e_wait_until 5 test -s "$prom" || e2e_fail "no metrics file within 5 s of the start"
    "$PROMTOOL" check metrics <"$prom" >"$E2E_DIR/promtool-first.log" 2>&1 ||
        e2e_fail "promtool rejects the first metrics file: $(cat "$E2E_DIR/promtool-first.log")"
    wait_sent
    sleep 1.5 # a few ticks: every sample entered is in a file
    alive "the stream"
    kill -TERM "$VELMAR_PID"
    expect_exit "$VELMAR_PID" 10
    ended=$(date +%s)
    touch "$E2E_DIR/reader.stop"
    wait "$READER_PID" || e2e_fail "a read of the metrics file found it partly written: $(cat "$E2E_DIR/reader.log")"
    e2e_log "metrics reader: $(head -n 1 "$E2E_DIR/reader.log")"
    # The first tick's file, the one of 10 s later and the last one: each a file of its own.
    set -- $(head -n 1 "$E2E_DIR/reader.log")
    [ "$6" -ge 3 ] || e2e_fail "the reader saw $6 texts of the metrics file, not the first, the 10 s one and the last"
    [ "$8" -eq "$6" ] || e2e_fail "$6 texts came in $8 files: a file was rewritten in place"
    "$PROMTOOL" check metrics <"$prom" >"$E2E_DIR/promtool-last.log" 2>&1 ||
        e2e_fail "promtool rejects the last metrics file: $(cat "$E2E_DIR/promtool-last.log")"
    [ "$(ls "$E2E_DIR/textfile")" = velmar.prom ] || e2e_fail "beside the metrics file: $(ls "$E2E_DIR/textfile")"
    stop_consumer
    # metric NAME: the value of NAME for this port in the last file.
    metric() {
        sed -n "s|^$1{port=\"$link\"} ||p" "$prom"
    }
    [ "$(metric velmar_frames_decoded_total)" = "$FRAMES" ] ||
        e2e_fail "the metrics say $(metric velmar_frames_decoded_total) frames decoded, the simulator sent $FRAMES"
    [ "$(metric velmar_files_handed_over_total)" = "$(files_taken)" ] ||
        e2e_fail "the metrics say $(metric velmar_files_handed_over_total) files handed over, the consumer took $(files_taken)"
    for name in velmar_bytes_skipped_total velmar_resyncs_total velmar_samples_lost_total velmar_port_failures_total \
        velmar_status_code; do
        [ "$(metric $name)" = 0 ] || e2e_fail "the metrics say $name $(metric $name) for a clean line"
    done
    start_time=$(metric velmar_start_time_seconds)
    last_frame=$(metric velmar_last_frame_timestamp_seconds)
    e2e_log "run from $began to $ended; metrics: start $start_time, last frame $last_frame"
    [ "${start_time%.*}" -ge "$began" ] && [ "${start_time%.*}" -le "$ended" ] ||
        e2e_fail "the start time $start_time lies outside the run ($began to $ended)"
    [ "${last_frame%.*}" -ge "$((began + 12))" ] && [ "${last_frame%.*}" -le "$ended" ] ||
        e2e_fail "the last frame's time $last_frame is not at the end of the simulator's 12 s ($began to $ended)"
    # The latest sample is the last frame sent (/dec=1): its time by the simulator's schedule.
    latest=$(metric velmar_latest_sample_timestamp_seconds)
    uncertainty=$(metric velmar_sample_time_uncertainty_seconds)
    [ -n "$latest" ] && [ -n "$uncertainty" ] || e2e_fail "the metrics give no sample time"
    error=$(awk -v t="$latest" -v n="$FRAMES" '$1 == "frame0_utc_ns" { t0 = $2 / 1e9 } $1 == "frame_rate" { r = $2 }
        END { printf "%.6f", t - (t0 + (n - 1) / r) }' "$E2E_DIR/schedule.report")
    e2e_log "latest sample at $latest +/- $uncertainty s, $error s from the simulator's schedule"
    awk -v e="$error" -v u="$uncertainty" 'BEGIN { exit !(e < 0.02 && e > -0.02 && u > 0 && u < 0.02) }' ||
        e2e_fail "the latest sample's time is $error s off the schedule, said to within $uncertainty s"
    check_status_lines
    ;;
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "passed"
