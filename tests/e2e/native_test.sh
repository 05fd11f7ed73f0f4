#!/bin/sh
# native_test.sh SCENARIO VELMAR: the Linux program velmar as a user runs it, natively, with
# the frame simulator on a pty and the example consumer taking the handed-over files. Each
# run has a runtime directory of its own, so that its instances meet no other test's.
#   handoff       files are handed over one after another; what the consumer took plus the
#                 last temporary file is replay's output for the bytes sent, every frame the
#                 simulator sent accounted for; a second start with "/quit" ends it with 0
#   forward       a second start hands its options over ("--of" moves the next file, a bad
#                 value shows in the status lines) and ends with 0, the first one runs on
#   restart       "/fs" ends the running velmar and starts it anew with the rest of the line
#   restart-upgraded  the program file is replaced while velmar runs (a package upgrade): "/fs"
#                 starts the new file, which captures to the new output name
#   interrupt     Ctrl-C (SIGINT) ends it with 0, the temporary file kept with every sample
#   terminate     SIGTERM, and a second one while it ends, do the same
#   hangup        SIGHUP (a dropped ssh session), then in a run of its own SIGQUIT, do the same,
#                 and the event log ends with its stop line
#   port-returns  the simulator ends and a new one starts on the same link: the new samples
#                 follow the old ones without a restart
#   busy          a velmar of another runtime directory finds the port taken and says so
#   event-log     "/log": a run whose port goes and comes back and whose consumer stalls has
#                 its start, the port failed and back, the stall and its end and the stop in
#                 its event log, in that order, at times within the run
#   log-forwarded a second start's "--log" moves the event log to its file: the first file
#                 ends saying where it went, the second goes on to the stop
#   simultaneous  two starts in the same instant: one runs, the other hands over and ends
#   counters      a line with stray and lost bytes: the closing summary's decoding counts are
#                 what the simulator sent and injected, and replay counts its recording alike
#   consumer-stall  the consumer stopped while the ring overflows: the summary's lost samples
#                 are the gap in what the consumer took, against replay's output
#   rate          a microcontroller 1 % fast (2525 frames a second) for 30 s: the measured rate
#                 is within 0.05 % of it
# Every run checks the status lines on standard error (not a terminal): each stamped with the
# local time, none redrawn, and after them the summary of the stream as the program ends.
# Environment: E2E_HARNESS, E2E_WORK, VELMAR_TOOLS.
set -eu

scenario=$1
velmar=$2
velmar_exe=$velmar
probe_exe=
. "$(dirname "$0")/fault_common.sh"

# Short: a socket's path must fit in 108 bytes.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/velmar-e2e.XXXXXX)
export XDG_RUNTIME_DIR
trap 'status=$?; e2e_cleanup; rm -rf "$XDG_RUNTIME_DIR"; exit $status' EXIT

# start_velmar OPTIONS...: velmar on the simulator's link in the background, its output in
# velmar.out and velmar.err; waits until it listens for second starts.
start_velmar() {
    "$velmar" "/port=$link" "$@" >"$E2E_DIR/velmar.out" 2>"$E2E_DIR/velmar.err" &
    VELMAR_PID=$!
    e2e_track "$VELMAR_PID"
    e2e_wait_until 20 test -S "$XDG_RUNTIME_DIR/velmar.sock" || e2e_fail "velmar does not listen"
}

# second_start OPTIONS...: another start, run to its end (at most 20 s); prints its status.
second_start() {
    "$velmar" "$@" >>"$E2E_DIR/second.out" 2>&1 &
    _pid=$!
    e2e_wait_until 20 sh -c "! kill -0 $_pid" || e2e_fail "a second start did not end"
    _status=0
    wait "$_pid" || _status=$?
    echo "$_status"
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

# expect_every_frame DELIVERED COPY: DELIVERED is replay's output for the bytes of COPY, with
# one sample for every frame the simulator sent: all of them, or all but those that the
# decoder still held staged when the reader stopped (which replay holds back too).
expect_every_frame() {
    [ "$(wc -c <"$2")" -eq $((FRAMES * 4)) ] || e2e_fail "the simulator's copy holds $(wc -c <"$2") bytes, not $FRAMES frames"
    "$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/replay.raw" "$2" 2>"$E2E_DIR/replay-count.log"
    staged=$(sed -n 's/.* staged \([0-9]*\).*/\1/p' "$E2E_DIR/replay-count.log")
    delivered=$(($(wc -c <"$1") / 4))
    if [ "$delivered" -eq "$FRAMES" ]; then
        reference "$E2E_DIR/complete.raw" "$2"
        cmp "$1" "$E2E_DIR/complete.raw" >&2 || e2e_fail "the $delivered samples delivered differ from replay's"
    else
        [ "$delivered" -eq $((FRAMES - staged)) ] ||
            e2e_fail "$delivered samples delivered for $FRAMES frames sent ($staged staged)"
        cmp "$1" "$E2E_DIR/replay.raw" >&2 || e2e_fail "the $delivered samples delivered differ from replay's"
    fi
    e2e_log "$FRAMES frames sent, $delivered samples delivered"
}

# The closing summary's value after LABEL ("Frames decoded", "resyncs", ...): the digits that
# follow "LABEL: ".
summary_value() {
    sed -n "/^Stream since start:\$/,\$p" "$E2E_DIR/velmar.err" | sed -n "s/.*$1: \([0-9][0-9]*\).*/\1/p" | head -n 1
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

# injected NAME: the number after NAME ("stray", "lost") in the simulator's report of the faults
# it put into its frames.
injected() {
    sed -n "s/^injected .*$1 \([0-9][0-9]*\).*/\1/p" "$E2E_DIR/simulator.log" | head -n 1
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
    cat "$E2E_DIR/capture.raw" "$E2E_DIR/audio.tmp" >"$E2E_DIR/delivered.raw"
    expect_every_frame "$E2E_DIR/delivered.raw" "$E2E_DIR/sent.bin"
    # The information text went to standard output at the start, with plain line ends.
    grep -q '^Output: 16 bit integer, 2 component(s)/sample, 2500.0 samples/second$' "$E2E_DIR/velmar.out" ||
        e2e_fail "no information text on standard output"
    check_status_lines
    status_shows ' no error$' || e2e_fail "no 'no error' status line"
    ;;
forward)
    start_simulator "$E2E_DIR/sent.bin" --hold 60
    "$VELMAR_TOOLS/example_consumer" --watch first.dat --capture first.raw >"$E2E_DIR/first.out" 2>&1 &
    e2e_track $!
    "$VELMAR_TOOLS/example_consumer" --watch second.dat --capture second.raw >"$E2E_DIR/second-consumer.out" 2>&1 &
    e2e_track $!
    start_velmar /of=first.dat /minsize=2k
    e2e_wait_until 20 grep -q '^file ' "$E2E_DIR/first.out" || e2e_fail "no first.dat handed over"
    e2e_log "first.dat handed over; forwarding --of=second.dat"
    [ "$(second_start --of=second.dat)" = 0 ] || e2e_fail "the second start did not end with 0"
    alive "the forwarded --of"
    e2e_wait_until 20 grep -q '^file ' "$E2E_DIR/second-consumer.out" || e2e_fail "no file was handed over as second.dat"
    taken=$(grep -c '^file ' "$E2E_DIR/first.out")
    sleep 1
    [ "$(grep -c '^file ' "$E2E_DIR/first.out")" = "$taken" ] || e2e_fail "files still go to first.dat"
    # A rejected value is the running one's status, not the second start's.
    [ "$(second_start /ch=7)" = 0 ] || e2e_fail "the /ch=7 start did not end with 0"
    e2e_wait_until 5 status_shows ' illegal parameter value$' || e2e_fail "no status line for the rejected /ch=7"
    [ ! -s "$E2E_DIR/second.out" ] || e2e_fail "a second start said: $(cat "$E2E_DIR/second.out")"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$VELMAR_PID" 10
    [ ! -e "$XDG_RUNTIME_DIR/velmar.sock" ] || e2e_fail "the socket outlived velmar"
    check_status_lines
    ;;
restart)
    link="$E2E_DIR/no-such-port"
    start_velmar /of=before.dat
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
    e2e_wait_until 10 test -S "$XDG_RUNTIME_DIR/velmar.sock" || e2e_fail "the restarted velmar does not listen"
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
    [ ! -e "$XDG_RUNTIME_DIR/velmar.sock" ] || e2e_fail "the socket outlived velmar"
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
        [ ! -e "$XDG_RUNTIME_DIR/velmar.sock" ] || e2e_fail "SIG$sig: the socket outlived velmar"
        check_status_lines
        python3 "$here/event_log_check.py" events.log "$first_second" "$last_second" \
            '^start, ' '^stop; frames decoded [0-9]+, ' >&2 || e2e_fail "SIG$sig: the event log has no stop line"
        e2e_log "SIG$sig ended velmar as SIGTERM does"
    done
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
    cat "$E2E_DIR/audio.tmp" >>"$E2E_DIR/capture.raw"
    # The old samples, then the new ones from the first sync byte on; at most the bytes in
    # flight at the hang-up are missing between them.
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
    # Another user's session, as far as the instances go: its own runtime directory.
    other=$(mktemp -d /tmp/velmar-e2e.XXXXXX)
    XDG_RUNTIME_DIR=$other "$velmar" "/port=$link" /of=other.dat >"$E2E_DIR/other.out" 2>"$E2E_DIR/other.err" &
    other_pid=$!
    e2e_track "$other_pid"
    e2e_wait_until 10 grep -q "$link" "$E2E_DIR/other.err" ||
        e2e_fail "the second velmar did not report the taken port: $(cat "$E2E_DIR/other.err")"
    e2e_log "second velmar: $(cat "$E2E_DIR/other.err")"
    grep -q -i 'busy' "$E2E_DIR/other.err" || e2e_fail "the report does not say that the port is busy"
    kill -TERM "$other_pid"
    expect_exit "$other_pid" 10
    rm -rf "$other"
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
        '^stop; frames decoded [0-9]+, ' >&2 || e2e_fail "the event log does not hold the run's events"
    check_status_lines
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
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$survivor" 10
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
    expect_summary "Samples lost" 0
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
    expect_summary "Samples lost" "$gap"
    events=$(sed -n 's/^Samples lost: [0-9]* in \([0-9]*\) .*/\1/p' "$E2E_DIR/summary.txt")
    [ "${events:-0}" -ge 1 ] || e2e_fail "no loss event counted"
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
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "passed"
