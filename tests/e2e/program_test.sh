#!/bin/sh
# program_test.sh SCENARIO VELMAR_EXE WINDOW_PROBE_EXE: velmar.exe as a user runs it, under
# Wine on a virtual display, with the frame simulator on a pty mapped to COM1 and the
# example consumer taking the handed-over files.
#   handoff       files are handed over one after another; what the consumer took plus the
#                 temporary file left at the end hold every frame sent, as replay decodes it
#   forward       a second start hands its options over ("/of" moves the next file, a
#                 foreign message is refused) and ends; a second start with "/quit" ends both
#   restart       "/fs" starts the program anew with the rest of the command line
#   missing-port  started before its port exists, the program runs, transfers nothing, its
#                 button reads "Run" and its information names the port as not open; once
#                 the port appears it is opened by itself, and after Run is pressed the
#                 samples flow; Gain does not hold the closing up
#   simultaneous  two starts in the same instant: one runs, the other hands over and ends
#   hung-instance a start that finds a hung window of the class that is no velmar's gives up on
#                 it within its time-out and runs on its own; a "/quit" start against a stopped
#                 velmar.exe (SIGSTOP) ends with 1, and the velmar, continued, runs on without
#                 applying it; a "/quit" start with nothing running ends with 1 and no window
#   close         closing the window stops acquisition and leaves the temporary file, with
#                 every frame sent, under its temporary name (it is below the minimum size)
#   end-session   a log-off (WM_QUERYENDSESSION, then WM_ENDSESSION) finishes the capture before
#                 Windows ends the process (here: kill -KILL right after): the temporary file
#                 holds every frame sent, and the event log ends with its stop line
#   high-dpi      on a screen at 200 % (192 dots per inch) the window, its buttons and its
#                 panel are twice the size they have at 100 %, not left at half the size
#   quit          "/quit" ends the program; the frames still staged make the temporary file
#                 large enough, and it is handed over with every frame sent
#   counters      a line with stray and lost bytes: the information box keeps its first lines
#                 and then gives the decoding counts that follow from what the simulator sent
#                 and injected
#   event-log     "/log" keeps an event log: its start with the command line, the port opened
#                 and the stop with the final counters, at times within the run, in a time zone
#                 half an hour off the hour west of UTC
#   archive       "/archive=arch /handoff=0": no file for a consumer; the recording validates
#                 against the SigMF schema, is closed, and holds the frames sent
#   stall         velmar.exe stopped (SIGSTOP) for 5 s while the line held every frame: its
#                 archive annotates no loss and dates every capture within its stated
#                 uncertainty of the simulator's schedule, and the event log tells the stall
#   metrics       "/metrics": the file of the end is one promtool accepts, with every frame sent
#                 decoded on the port "COM1" (needs PROMTOOL)
# Environment: E2E_HARNESS, E2E_WORK, E2E_TEMPLATE, VELMAR_TOOLS.
set -eu
. "$E2E_HARNESS"

scenario=$1
velmar=$2
probe=$3
e2e_init "$E2E_WORK"
# Wine's own service processes of the prefix outlive a stopped server: end them through it
# first (every process of this test's own prefix, and nothing else).
trap 'status=$?; [ -z "${WINEPREFIX:-}" ] || wineserver -k >/dev/null 2>&1 || true; e2e_cleanup; exit $status' EXIT
for tool in frame_simulator replay example_consumer; do
    [ -x "$VELMAR_TOOLS/$tool" ] || e2e_fail "native tool $tool missing in $VELMAR_TOOLS (build the release preset)"
done

link="$E2E_DIR/com1"
# After its frames the simulator keeps the line busy with fill bytes (0x00, skipped by the
# decoder): Wine keeps the last part of a read back while the line is silent.
run="$E2E_DIR/run"   # the current directory of every program started: the files appear here
signal="--tone 1:50:1500 --tone 2:130:800 --noise 1:8 --noise 2:8 --seed 7"

# probe ARGS...: the window probe's answer on stdout (CR dropped); its status is the probe's.
probe() {
    status=0
    wine "$probe" "$@" >"$E2E_DIR/probe.out" 2>>"$E2E_DIR/wine.log" || status=$?
    tr -d '\r' <"$E2E_DIR/probe.out"
    return $status
}

# start_program ARGS...: velmar.exe in the background; its process id in program_pid.
# Waits for its window.
start_program() {
    e2e_start_exe "$E2E_DIR/velmar.out" "$velmar" "$@"
    program_pid=$E2E_EXE_PID
    probe wait 20 || e2e_fail "velmar.exe showed no window"
}

# second_start ARGS...: another start of velmar.exe, run to its end; prints its status.
second_start() {
    status=0
    e2e_run_exe 20 "$E2E_DIR/second.out" "$velmar" "$@" || status=$?
    echo "$status"
}

# expect_exit PID SECONDS CODE: PID (a child of this shell) ends within SECONDS with CODE.
expect_exit() {
    e2e_wait_until "$2" sh -c "! kill -0 $1" || e2e_fail "process $1 did not end within $2 s"
    status=0
    wait "$1" || status=$?
    [ "$status" -eq "$3" ] || e2e_fail "process $1 ended with $status, expected $3"
}

# running PID: PID has not ended (a zombie counts as ended).
running() {
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

run_button_caption() {
    probe captions | head -n 1
}

prepare() {
    e2e_log "display and prefix"
    e2e_start_xvfb
    e2e_new_prefix "$E2E_DIR/prefix"
    mkdir -p "$run"
    cd "$run"
}

prepare_com1() {
    prepare
    e2e_map_port COM1 "$link"
    e2e_start_wineserver
}

# start_consumer WATCHED CAPTURE: the example consumer on a file of the run directory.
start_consumer() {
    "$VELMAR_TOOLS/example_consumer" --watch "$1" --capture "$2" --seconds 50 >"$E2E_DIR/consumer-$1.out" 2>&1 &
    consumer_pid=$!
    e2e_track "$consumer_pid"
}

# wait_sent BYTES: until the simulator has sent that many bytes.
wait_sent() {
    e2e_wait_until 30 sh -c "[ \$(wc -c <'$E2E_DIR/sent.bin') -ge $1 ]" ||
        e2e_fail "the simulator sent only $(wc -c <"$E2E_DIR/sent.bin") of $1 bytes"
}

# replay_sent_frames: into expected.raw, what replay decodes from exactly the frames the
# simulator sent (16-bit, two components, so 4 bytes a frame); replay enters the frames of an
# unfinished chunk at the end too, as the program does as it ends, so it gives one sample a frame.
replay_sent_frames() {
    e2e_wait_until 10 grep -q '^frames ' "$E2E_DIR/simulator.log" || e2e_fail "the simulator reported no frame count"
    frames=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$E2E_DIR/simulator.log" | tail -n 1)
    [ "$(wc -c <"$E2E_DIR/sent.bin")" -ge $((frames * 4)) ] || e2e_fail "the copy does not hold the $frames frames sent"
    "$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/replay.raw" "$E2E_DIR/sent.bin" 2>"$E2E_DIR/replay.log"
    head -c $((frames * 4)) "$E2E_DIR/replay.raw" >"$E2E_DIR/expected.raw"
    [ "$(wc -c <"$E2E_DIR/expected.raw")" -eq $((frames * 4)) ] ||
        e2e_fail "replay gives $(($(wc -c <"$E2E_DIR/replay.raw") / 4)) samples for the $frames frames sent"
}

# expect_every_frame FILE: FILE holds every frame the simulator sent, exactly as replay decodes
# the bytes sent.
expect_every_frame() {
    replay_sent_frames
    delivered=$(wc -c <"$1")
    e2e_log "$delivered bytes delivered for $frames frames sent"
    [ "$delivered" -eq $((frames * 4)) ] || e2e_fail "$delivered bytes delivered for $frames frames sent"
    cmp "$1" "$E2E_DIR/expected.raw" >&2 || e2e_fail "the bytes delivered differ from replay's"
}

# delivered CAPTURE: what the consumer took, then the temporary file left at the end if any.
delivered() {
    cat "$1" >"$E2E_DIR/delivered.raw"
    [ ! -e "$run/audio.tmp" ] || cat "$run/audio.tmp" >>"$E2E_DIR/delivered.raw"
}

# consumer_files WATCHED: how many files the consumer has taken so far.
consumer_files() {
    grep -c '^\([^ ]* \)\{0,1\}file [0-9]*: ' "$E2E_DIR/consumer-$1.out" || true
}

# info_value LABEL: the digits after "LABEL: " in info.txt.
info_value() {
    sed -n "s/.*$1: \([0-9][0-9]*\).*/\1/p" "$E2E_DIR/info.txt" | head -n 1
}

case $scenario in
handoff)
    prepare_com1
    sent=30000  # 3 s of frames
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 3 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    start_consumer audio.dat capture.raw
    start_program /show=1 /minsize=4k /maxsize=6k
    wait_sent $sent
    e2e_log "all bytes sent"
    sleep 1.5  # a few ticks: every sample entered is in a file
    import -window root "$E2E_DIR/window.png" 2>>"$E2E_DIR/wine.log" || true
    [ "$(run_button_caption)" = Stop ] || e2e_fail "the run button does not read Stop"
    probe press Quit
    expect_exit "$program_pid" 10 0
    e2e_wait_until 5 sh -c "[ ! -e '$run/audio.dat' ]" || e2e_fail "the consumer left audio.dat"
    e2e_stop_pid "$consumer_pid"
    cat "$E2E_DIR/consumer-audio.dat.out" >&2
    files=$(consumer_files audio.dat)
    [ "$files" -ge 3 ] || e2e_fail "only $files files were handed over"
    # Every file kept the bounds: at least 4 KiB, at most 6 KiB.
    sizes=$(sed -n 's/^\([^ ]* \)\{0,1\}file [0-9]*: \([0-9]*\) bytes$/\2/p' "$E2E_DIR/consumer-audio.dat.out")
    for size in $sizes; do
        [ "$size" -ge 4096 ] && [ "$size" -le 6144 ] || e2e_fail "a file of $size bytes broke the bounds"
    done
    delivered "$run/capture.raw"
    expect_every_frame "$E2E_DIR/delivered.raw"
    ;;
forward)
    prepare_com1
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --hold 60 $signal
    start_consumer first.dat first.raw
    first_consumer=$consumer_pid
    start_consumer second.dat second.raw
    start_program /show=1 /of=first.dat /minsize=2k
    first_window=$(probe pid)
    e2e_wait_until 20 sh -c "grep -q '^\([^ ]* \)\{0,1\}file [0-9]*: ' '$E2E_DIR/consumer-first.dat.out'" || e2e_fail "no first.dat handed over"
    e2e_log "first.dat handed over; forwarding /of=second.dat"
    [ "$(second_start /of=second.dat)" = 0 ] || e2e_fail "the second start did not end with 0"
    [ "$(probe pid)" = "$first_window" ] || e2e_fail "the second start made a window of its own"
    e2e_wait_until 20 sh -c "grep -q '^\([^ ]* \)\{0,1\}file [0-9]*: ' '$E2E_DIR/consumer-second.dat.out'" ||
        e2e_fail "no file was handed over as second.dat"
    taken_first=$(consumer_files first.dat)
    sleep 1
    [ "$(consumer_files first.dat)" = "$taken_first" ] || e2e_fail "files still go to first.dat"
    # A message without the remote-command tag is refused; an overlong one is cut and parsed.
    [ "$(probe send 0 6 /quit)" = 0 ] || e2e_fail "a foreign message was not refused"
    [ "$(probe send 0x64646D63 1000 '/ch=1 ')" = 1 ] || e2e_fail "an overlong command was not parsed"
    probe wait 1 || e2e_fail "the program ended on a refused or overlong message"
    probe info | grep -q 'serial port, 1 channels' || e2e_fail "the overlong command's /ch=1 was not applied"
    e2e_log "forwarding /quit"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$program_pid" 10 0
    probe gone 5 || e2e_fail "a window is left after /quit"
    ;;
restart)
    prepare
    e2e_start_wineserver
    start_program /show=1 /port=COM9
    old_window=$(probe pid)
    [ "$(second_start /fs /of=restarted.dat /show=1)" = 0 ] || e2e_fail "the /fs start did not end with 0"
    expect_exit "$program_pid" 10 0
    probe wait 20 || e2e_fail "no program came back after /fs"
    new_window=$(probe pid)
    [ -n "$new_window" ] && [ "$new_window" != "$old_window" ] || e2e_fail "/fs left the old instance in place"
    probe info >"$E2E_DIR/info.txt"
    cat "$E2E_DIR/info.txt" >&2
    grep -q '^Cmd line: " */of=restarted.dat /show=1"$' "$E2E_DIR/info.txt" ||
        e2e_fail "the restarted program did not get the rest of the command line"
    grep -q '^Output file: "restarted.dat"' "$E2E_DIR/info.txt" || e2e_fail "the restarted program ignored /of"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    probe gone 10 || e2e_fail "the restarted program did not end on /quit"
    ;;
missing-port)
    prepare
    e2e_map_port COM1 "$link"  # nothing at the link yet: the simulator comes later
    e2e_start_wineserver
    start_program /show=1 /minsize=1000k /maxsize=0
    sleep 2
    [ "$(run_button_caption)" = Run ] || e2e_fail "the run button does not read Run"
    [ ! -e "$run/audio.tmp" ] || e2e_fail "a temporary file was made while not running"
    probe info >"$E2E_DIR/info-missing.txt"
    grep -q '^Serial port: COM1, not open (' "$E2E_DIR/info-missing.txt" ||
        e2e_fail "the information does not name the missing port: $(tail -n 1 "$E2E_DIR/info-missing.txt")"
    e2e_log "port appears"
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 6 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    # The simulator sends once the program has opened and configured the port.
    e2e_wait_until 20 test -s "$E2E_DIR/sent.bin" || e2e_fail "the program did not open the port once it appeared"
    probe info >"$E2E_DIR/info-open.txt"
    grep -q '^Serial port: COM1, open' "$E2E_DIR/info-open.txt" ||
        e2e_fail "the information does not show the port open: $(tail -n 1 "$E2E_DIR/info-open.txt")"
    [ "$(run_button_caption)" = Run ] || e2e_fail "opening the port changed the run button"
    [ ! -e "$run/audio.tmp" ] || e2e_fail "the port's opening started a transfer"
    probe press Run
    e2e_wait_until 5 sh -c "[ -e '$run/audio.tmp' ]" || e2e_fail "pressing Run started no transfer"
    [ "$(run_button_caption)" = Stop ] || e2e_fail "the run button does not read Stop after the press"
    wait_sent 60000
    sleep 1.5
    # The volume control started by Gain (or its stand-in) does not hold the closing up.
    probe press Gain
    sleep 1
    probe close
    expect_exit "$program_pid" 10 0
    # From where the transfer took the ring up, every sample of the line, in order, to the last
    # frame sent (the frames still staged are entered as the program closes).
    size=$(wc -c <"$run/audio.tmp")
    [ "$size" -ge 20000 ] && [ $((size % 4)) -eq 0 ] || e2e_fail "$size bytes transferred, not 5000 whole samples"
    replay_sent_frames
    tail -c "$size" "$E2E_DIR/expected.raw" | cmp - "$run/audio.tmp" >&2 ||
        e2e_fail "the $size bytes transferred are not the end of the $(wc -c <"$E2E_DIR/expected.raw") bytes of the frames sent"
    ;;
simultaneous)
    prepare
    e2e_start_wineserver
    e2e_start_exe "$E2E_DIR/a.out" "$velmar" /show=1 /port=COM9
    first=$E2E_EXE_PID
    e2e_start_exe "$E2E_DIR/b.out" "$velmar" /show=1 /port=COM9
    second=$E2E_EXE_PID
    probe wait 20 || e2e_fail "neither start showed a window"
    e2e_wait_until 10 sh -c "! kill -0 $first || ! kill -0 $second" || true
    sleep 1
    if running "$first"; then survivor=$first; ended=$second; else survivor=$second; ended=$first; fi
    running "$survivor" || e2e_fail "both starts ended"
    ! running "$ended" || e2e_fail "both starts run"
    expect_exit "$ended" 1 0
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$survivor" 10 0
    ;;
hung-instance)
    prepare
    e2e_start_wineserver
    e2e_start_exe "$E2E_DIR/hung.out" "$probe" hang 50
    hung=$E2E_EXE_PID
    probe wait 20 || e2e_fail "the hung window did not come"
    e2e_start_exe "$E2E_DIR/velmar.out" "$velmar" /show=1 /port=COM9
    program_pid=$E2E_EXE_PID
    # The hand-over waits 5 s for an answer; the rest is the time a start takes under Wine.
    probe windows 2 20 || e2e_fail "the start hung with the hung instance"
    running "$program_pid" || e2e_fail "the start ended instead of running on its own"
    e2e_stop_pid "$hung"
    probe windows 1 10 || e2e_fail "the hung window stayed"
    # A velmar that does not answer is alive all the same: no start runs beside it, and the
    # command line it gets after its sender gave up is not applied.
    kill -STOP "$program_pid"
    e2e_log "velmar.exe stopped"
    [ "$(second_start /quit)" = 1 ] || e2e_fail "the /quit start against a stopped velmar did not end with 1"
    kill -CONT "$program_pid"
    e2e_log "velmar.exe continued"
    sleep 3
    running "$program_pid" || e2e_fail "the stopped velmar applied the /quit its sender gave up on"
    probe windows 1 10 || e2e_fail "not exactly one window after the stopped velmar went on"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$program_pid" 10 0
    probe gone 10 || e2e_fail "a window is left after /quit"
    # With nothing running, "/quit" ends at once with 1 and shows no window.
    [ "$(second_start /quit)" = 1 ] || e2e_fail "the /quit start with nothing running did not end with 1"
    probe gone 1 || e2e_fail "the /quit start with nothing running left a window"
    ;;
close)
    prepare_com1
    sent=20000  # 2 s of frames
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 2 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    # A minimum size beyond the stream: nothing is handed over, all stays in the temporary file.
    start_program /show=1 /minsize=1000k /maxsize=0
    wait_sent $sent
    sleep 1.5
    probe close
    expect_exit "$program_pid" 10 0
    [ ! -e "$run/audio.dat" ] || e2e_fail "a file was handed over below the minimum size"
    expect_every_frame "$run/audio.tmp"
    ;;
end-session)
    prepare_com1
    sent=20000  # 2 s of frames
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 2 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    start_program /show=1 /minsize=1000k /maxsize=0 /log=events.log
    wait_sent $sent
    sleep 1.5
    answer=$(probe end-session) || e2e_fail "the window did not take the session's end: $answer"
    e2e_log "end-session: $(echo "$answer" | tr '\n' ';')"
    [ "$(echo "$answer" | head -n 1)" = "query 1" ] || e2e_fail "the program held the log-off up"
    # Windows ends the process once the message is handled, with no further word.
    kill -KILL "$program_pid"
    e2e_wait_until 10 sh -c "! kill -0 $program_pid" || e2e_fail "the program outlived its kill"
    [ ! -e "$run/audio.dat" ] || e2e_fail "a file was handed over below the minimum size"
    expect_every_frame "$run/audio.tmp"
    cat events.log >&2
    grep -q ' stop; samples made ' events.log || e2e_fail "the event log has no stop line"
    ;;
high-dpi)
    prepare
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >>"$E2E_DIR/wine.log" 2>&1 ||
        e2e_fail "cannot set the screen to 192 dots per inch"
    wineserver -w
    e2e_start_wineserver
    start_program /show=1 /port=COM9
    probe geometry >"$E2E_DIR/geometry.txt" || e2e_fail "no geometry"
    e2e_log "at 200 %: $(tr '\n' ';' <"$E2E_DIR/geometry.txt")"
    # At 100 % the window is 200 by 120 pixels with a client area of about 194 by 95, its
    # buttons 20 pixels high and 4 apart, 4 above the bottom.
    read -r _ width height <"$E2E_DIR/geometry.txt"
    [ "$width" -ge 380 ] && [ "$height" -ge 180 ] || e2e_fail "the client area is $width by $height at 200 %"
    buttons=$(grep -c '^button ' "$E2E_DIR/geometry.txt")
    [ "$buttons" -eq 4 ] || e2e_fail "$buttons buttons"
    grep '^button ' "$E2E_DIR/geometry.txt" | while read -r _ caption left top w h; do
        [ "$h" -eq 40 ] || e2e_fail "the $caption button is $h pixels high, not 40"
        # An odd client height has no whole pixel for half of it: one either way.
        [ $((top + h - height + 8)) -ge -1 ] && [ $((top + h - height + 8)) -le 1 ] ||
            e2e_fail "the $caption button ends at $((top + h)), not 8 above the bottom $height"
        [ $((left + w)) -le "$width" ] || e2e_fail "the $caption button ends outside the window"
    done
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$program_pid" 10 0
    ;;
quit)
    prepare_com1
    sent=20000  # 2 s of frames
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 2 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    # The decoder enters its frames 1025 at a time, so while the 5000 frames come in the
    # file reaches 4100 frames (16400 bytes): below the minimum size. Only the frames still
    # staged at the end make it large enough for the hand-off as the program ends.
    start_program /show=1 /minsize=18k /maxsize=100k
    wait_sent $sent
    sleep 1.5
    [ ! -e "$run/audio.dat" ] || e2e_fail "a file was handed over below the minimum size"
    [ "$(second_start /quit)" = 0 ] || e2e_fail "the /quit start did not end with 0"
    expect_exit "$program_pid" 10 0
    [ ! -e "$run/audio.tmp" ] || e2e_fail "the temporary file was kept although the output name was free"
    expect_every_frame "$run/audio.dat"
    ;;
counters)
    prepare_com1
    # A steady level: no value byte is 0xFF. The faults lie at least four frames apart and well
    # before the last frame, so each acts alone: a stray byte is skipped and step is found again
    # at the next frame; a lost byte spoils its frame and the next (their seven bytes make one
    # frame and three skipped bytes), and step is found again at the frame after. The fill bytes
    # after the frames are skipped too, as many as have arrived.
    sent_frames=10000
    stray_every=104
    lose_every=396
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --frames $sent_frames \
        --stray-every $stray_every --lose-every $lose_every --hold 60 --fill 0 --copy "$E2E_DIR/sent.bin" \
        --report "$E2E_DIR/schedule.txt"
    start_program /show=1 /minsize=1000k /maxsize=0
    e2e_wait_until 30 grep -q '^frames ' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not send its frames"
    strays=$(sed -n 's/^injected stray \([0-9][0-9]*\) lost [0-9]*$/\1/p' "$E2E_DIR/simulator.log" | head -n 1)
    lost=$(sed -n 's/^injected stray [0-9]* lost \([0-9][0-9]*\)$/\1/p' "$E2E_DIR/simulator.log" | head -n 1)
    [ -n "$strays" ] && [ -n "$lost" ] || e2e_fail "the simulator did not say what it injected"
    [ "$strays" -eq $((sent_frames / stray_every)) ] && [ "$lost" -eq $((sent_frames / lose_every)) ] ||
        e2e_fail "the simulator injected $strays stray and $lost lost bytes, not one every $stray_every and $lose_every frames"
    line_bytes=$((4 * sent_frames + strays - lost))
    sleep 1.5  # the fill pushes the last frames through
    probe info >"$E2E_DIR/info.txt"
    fill_sent=$(($(wc -c <"$E2E_DIR/sent.bin") - line_bytes))
    e2e_log "injected: $strays stray bytes, $lost lost bytes; $fill_sent fill bytes sent; box: $(tr '\n' ';' <"$E2E_DIR/info.txt")"
    # The first lines as they have always been, "/maxsize=0" shown as given: no limit (the build
    # date and the command line, third and fourth, are looked at alone: Wine may start the
    # command line with blanks).
    cat >"$E2E_DIR/info-head.txt" <<EOF
Ostrand utility by the Velmar developers
     Experimental software with no warranty of any kind !

Audio input: from PIC on serial port, 2 channels.
Output file: "audio.dat", min=1024000, max=0 BYTE
Output: 16 bit integer, 2 component(s)/sample, 2500.0 samples/second
Serial port: COM1, open

Stream since start:
EOF
    grep -q '^Compiled: [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9][0-9][0-9]$' "$E2E_DIR/info.txt" ||
        e2e_fail "no build date on the third line"
    grep -q '^Cmd line: " */show=1 /minsize=1000k /maxsize=0"$' "$E2E_DIR/info.txt" || e2e_fail "no command line"
    head -n 11 "$E2E_DIR/info.txt" | sed 3,4d | diff "$E2E_DIR/info-head.txt" - >&2 ||
        e2e_fail "the information box's first lines changed"
    [ "$(info_value "Frames decoded")" = $((sent_frames - lost)) ] ||
        e2e_fail "$(info_value "Frames decoded") frames decoded, expected $((sent_frames - lost))"
    [ "$(info_value "resyncs")" = $((strays + lost)) ] ||
        e2e_fail "$(info_value "resyncs") resyncs, expected $((strays + lost))"
    skipped=$(info_value "bytes skipped")
    [ "$skipped" -ge $((strays + 3 * lost)) ] && [ "$skipped" -le $((strays + 3 * lost + fill_sent)) ] ||
        e2e_fail "$skipped bytes skipped, expected $((strays + 3 * lost)) and at most $fill_sent fill bytes more"
    grep -q '^Hand-off: written [0-9]*, lost 0$' "$E2E_DIR/info.txt" || e2e_fail "samples lost on a line with room to spare"
    grep -q '^Port failures: 0, reopenings: 0, away: 0.0 s$' "$E2E_DIR/info.txt" || e2e_fail "a port failure was counted"
    # The latest sample is dated: sample N is the frame sent N + the frames lost before it, due
    # at the simulator's frame 0 plus N / 2500 s. Every skipped byte restarts the fit, so the
    # uncertainty stays wide; the error must stay within it (the time is cut to the millisecond).
    python3 - "$E2E_DIR/info.txt" "$E2E_DIR/schedule.txt" "$lost" >"$E2E_DIR/latest.out" <<'PY' ||
import datetime, re, sys
text = open(sys.argv[1]).read()
match = re.search(r"^Latest sample: (\d+) at (\S+)Z \+/- ([0-9.]+) ms$", text, re.M)
if not match:
    sys.exit("no dated latest sample")
schedule = dict(line.split() for line in open(sys.argv[2]) if line.strip())
stamp = datetime.datetime.strptime(match.group(2), "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)
given = round(stamp.timestamp() * 1000) * 10**6 + 500_000
due = int(schedule["frame0_utc_ns"]) + round((int(match.group(1)) + int(sys.argv[3])) * 1e9 / float(schedule["frame_rate"]))
error, stated = (given - due) / 1e6, float(match.group(3))
print(f"latest sample {match.group(1)}: error {error:+.3f} ms, stated +/- {stated} ms")
sys.exit(0 if abs(error) <= stated + 1.0 else 1)
PY
        e2e_fail "the latest sample's time is off: $(cat "$E2E_DIR/latest.out")"
    e2e_log "$(cat "$E2E_DIR/latest.out")"
    probe close
    expect_exit "$program_pid" 10 0
    ;;
event-log)
    prepare_com1
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 2 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    first_second=$(date +%s)
    # Newfoundland: 3:30 behind UTC in winter, 2:30 in summer; a wrong sign or a lost half hour
    # puts the times outside the run.
    TZ=America/St_Johns
    export TZ
    start_program /show=1 /log=events.log
    wait_sent 20000
    probe press Quit
    expect_exit "$program_pid" 10 0
    last_second=$(date +%s)
    cat "$run/events.log" >&2
    grep -q '^[0-9T:.-]*-0[23]:30 start' "$run/events.log" || e2e_fail "the time stamps do not carry the zone's offset"
    python3 "$(dirname "$0")/event_log_check.py" "$run/events.log" "$first_second" "$last_second" \
        '^start, transfer running, command line " */show=1 /log=events\.log"$' '^port COM1 opened$' \
        '^stop; samples made [0-9]+, ' >&2 || e2e_fail "the event log does not hold the run's start and stop"
    ;;
archive)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    prepare_com1
    # The fill keeps bytes coming after the frames: Wine's read may keep the last part of a read
    # back until more arrive.
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 3 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" --report "$E2E_DIR/schedule.report" $signal
    start_program /show=1 /archive=arch /handoff=0
    wait_sent 20000
    e2e_wait_until 10 grep -q '^frames ' "$E2E_DIR/simulator.log" || e2e_fail "the simulator reported no frame count"
    frames=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$E2E_DIR/simulator.log" | tail -n 1)
    sleep 1 # the last frames reach the program
    probe press Quit
    expect_exit "$program_pid" 10 0
    [ ! -e "$run/audio.tmp" ] || e2e_fail "the hand-off wrote a file while switched off"
    "$python" "$(dirname "$0")/../tools/sigmf_validate.py" "$(dirname "$0")/../fixtures/sigmf/sigmf-schema.json" \
        "$run"/arch/*.sigmf-meta >&2 || e2e_fail "velmar.exe's recordings do not validate against the SigMF schema"
    head -c $((frames * 4)) "$E2E_DIR/sent.bin" >"$E2E_DIR/frames.bin"
    "$python" "$(dirname "$0")/archive_check.py" check "$run/arch" "$E2E_DIR/frames.bin" "$E2E_DIR/schedule.report" 3600 \
        >"$E2E_DIR/check.out" || status=$?
    e2e_log "archive: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "velmar.exe's archive disagrees with what was sent"
    ;;
stall)
    python=$(numpy_python) || e2e_fail "no python3 with numpy and jsonschema"
    prepare_com1
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 16 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" --report "$E2E_DIR/schedule.report" $signal
    start_program /show=1 /archive=arch /handoff=0 /log=events.log
    wait_sent 20000
    sleep 3
    kill -STOP "$program_pid"
    e2e_log "velmar.exe stopped"
    sleep 5
    kill -CONT "$program_pid"
    e2e_log "velmar.exe continued"
    e2e_wait_until 30 grep -q '^frames ' "$E2E_DIR/simulator.log" || e2e_fail "the simulator reported no frame count"
    frames=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$E2E_DIR/simulator.log" | tail -n 1)
    sleep 1 # the last frames reach the program
    probe press Quit
    expect_exit "$program_pid" 10 0
    grep -q 'velmar did not run for [4-6]\.[0-9] s' "$run/events.log" ||
        e2e_fail "the event log does not tell the stall: $(tr '\r\n' '  ' <"$run/events.log")"
    head -c $((frames * 4)) "$E2E_DIR/sent.bin" >"$E2E_DIR/frames.bin"
    "$python" "$(dirname "$0")/../faults/recording_check.py" "$run/arch" "$E2E_DIR/frames.bin" \
        "$E2E_DIR/schedule.report" - >"$E2E_DIR/check.out" 2>&1 || status=$?
    e2e_log "archive: $(tr '\n' ';' <"$E2E_DIR/check.out")"
    [ "${status:-0}" -eq 0 ] || e2e_fail "velmar.exe's archive after the stall disagrees with what was sent"
    ;;
metrics)
    prepare_com1
    e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 40 --duration 2 --hold 60 --fill 0 \
        --copy "$E2E_DIR/sent.bin" $signal
    start_program /show=1 /metrics=velmar.prom
    e2e_wait_until 10 test -s "$run/velmar.prom" || e2e_fail "no metrics file within 10 s of the start"
    wait_sent 20000
    e2e_wait_until 10 grep -q '^frames ' "$E2E_DIR/simulator.log" || e2e_fail "the simulator reported no frame count"
    sleep 1 # the last frames reach the program
    probe press Quit
    expect_exit "$program_pid" 10 0
    cat "$run/velmar.prom" >&2
    "$PROMTOOL" check metrics <"$run/velmar.prom" >&2 || e2e_fail "promtool rejects velmar.exe's metrics file"
    [ ! -e "$run/velmar.prom.new" ] || e2e_fail "the new metrics file was left beside the file"
    frames=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$E2E_DIR/simulator.log" | tail -n 1)
    decoded=$(sed -n 's/^velmar_frames_decoded_total{port="COM1"} //p' "$run/velmar.prom")
    [ "$decoded" = "$frames" ] || e2e_fail "the metrics file says ${decoded:-no} frames decoded on COM1, the simulator sent $frames"
    ;;
*)
    e2e_fail "unknown scenario $scenario"
    ;;
esac
e2e_log "passed"
