#!/bin/sh
# long_run.sh SECONDS VELMAR_EXE FAULT_PROBE_EXE: velmar.exe under Wine for SECONDS while the
# simulator feeds the pty four times faster than real time and the consumer keeps up. Every
# byte handed over must equal replay's output for the bytes sent, concatenated in order; the
# program's resident memory and its open descriptors (its own and the Wine server's, where
# Win32 handles live) must stay flat.
# Environment: E2E_HARNESS, E2E_WORK, E2E_TEMPLATE, VELMAR_TOOLS.
set -eu

seconds=$1
velmar_exe=$2
probe_exe=$3
. "$(dirname "$0")/fault_common.sh"

speed=4
# Growth allowed between the first and the last sample: a leak of one handle or a few bytes
# per handed-over file (hundreds of them) exceeds both.
allowed_rss_kib=3072
allowed_descriptors=8

resident_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$VELMAR_PID/status"
}

descriptors() {
    echo $(( $(ls "/proc/$VELMAR_PID/fd" | wc -l) + $(ls "/proc/$E2E_WINESERVER_PID/fd" | wc -l) ))
}

start_line
start_simulator "$E2E_DIR/sent.bin" --speed $speed --duration $((seconds * speed)) --hold 30
start_consumer "$E2E_DIR/audio.dat"
start_velmar
# Past the start-up: the ring, the first files and Wine's own caches are in place.
sleep 5
rss_start=$(resident_kib)
fds_start=$(descriptors)
e2e_log "start: resident $rss_start KiB, descriptors $fds_start"
e2e_wait_until $((seconds + 30)) grep -q frames "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish"
sleep 2
alive "the long run"
rss_end=$(resident_kib)
fds_end=$(descriptors)
e2e_log "end: resident $rss_end KiB, descriptors $fds_end; simulator: $(cat "$E2E_DIR/simulator.log")"
close_velmar
stop_consumer

sent=$(wc -c <"$E2E_DIR/sent.bin")
frames=$((sent / 4))
# Kept back at the end: at most one decoder chunk and one unfinished file.
check_capture 0 $((frames - 1025 - 16384)) "$E2E_DIR/sent.bin"
e2e_log "checked $(captured_bytes) bytes handed over against replay, of $sent bytes sent"
[ "$rss_end" -le $((rss_start + allowed_rss_kib)) ] ||
    e2e_fail "resident memory grew from $rss_start to $rss_end KiB"
[ "$fds_end" -le $((fds_start + allowed_descriptors)) ] ||
    e2e_fail "open descriptors grew from $fds_start to $fds_end"
e2e_log "passed"
