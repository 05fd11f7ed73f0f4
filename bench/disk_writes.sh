#!/bin/sh
# disk_writes.sh [SECONDS]: what the Linux program velmar costs an SD card's write budget. An ext4
# file system is made on a loop device (needs root: losetup, mkfs.ext4, mount); velmar writes all
# its files there: the archive (/archive), the hand-off's files with their metadata (/meta=1),
# taken by the example consumer, and the metrics file (/metrics), at /dec=1 from a frame simulator
# on a pty for SECONDS (default 60); then velmar is stopped (SIGTERM) and the file system synced.
# The device's written sectors (/sys/block/loopN/stat, 7th field, 512 bytes each) before and
# after give the bytes that reached the disk, set against the sample bytes kept: the archive's
# .sigmf-data and what the consumer took. Their ratio is the write amplification (1 would be
# the samples alone).
#
# The consumer is the other side of the hand-off: it appends the files to its capture outside
# the file system measured (its own storage) and moves their metadata into a folder beside the
# hand-off (a rename: same file system), which this script empties every second, as a consumer
# that has read them would. Also printed: the kernel's dirty-writeback interval, which with the
# time a file waits for its consumer bounds what a power cut can take from the hand-off.
#
# Environment: VELMAR_NATIVE (default build/release/app/velmar), VELMAR_TOOLS (default
# build/release/tools), DISK_WORK (work directory, default build/disk-writes).
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
absolute() {
    case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac
}
velmar=$(absolute "${VELMAR_NATIVE:-$root/build/release/app/velmar}")
VELMAR_TOOLS=$(absolute "${VELMAR_TOOLS:-$root/build/release/tools}")
work=$(absolute "${DISK_WORK:-$root/build/disk-writes}")
export VELMAR_TOOLS

[ "$(id -u)" -eq 0 ] || { echo "disk_writes.sh makes a file system on a loop device: run it as root" >&2; exit 2; }
for tool in frame_simulator example_consumer; do
    [ -x "$VELMAR_TOOLS/$tool" ] || { echo "missing $VELMAR_TOOLS/$tool (build the release preset)" >&2; exit 2; }
done
[ -x "$velmar" ] || { echo "missing $velmar (build the release preset)" >&2; exit 2; }

. "$root/tests/e2e/harness.sh"
e2e_init "$work"

image="$work/disk.img"
disk="$work/disk"
loop=""
# After the processes have stopped (they write there): the file system and its device go.
release_disk() {
    if mountpoint -q "$disk"; then umount "$disk" || umount -l "$disk" || true; fi
    [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
    rm -f "$image"
}
trap 'status=$?; e2e_cleanup; release_disk; exit $status' EXIT

# The inode tables and the journal are written out at once, not by the kernel's lazy
# initialisation in the background of the measurement.
truncate -s 512M "$image"
loop=$(losetup --find --show "$image")
mkfs.ext4 -q -E lazy_itable_init=0,lazy_journal_init=0 "$loop"
mkdir -p "$disk"
mount "$loop" "$disk"
device=${loop##*/}
written_bytes() {
    awk '{ printf "%.0f\n", $7 * 512 }' "/sys/block/$device/stat"
}

mkdir -p "$disk/handoff" "$disk/taken-meta" "$work/run"
chmod 700 "$work/run"
link="$work/tty"

"$VELMAR_TOOLS/frame_simulator" --link "$link" --wait-for-115200 --wait-timeout 60 --copy "$work/sent.bin" \
    --tone 1:50:1500 --tone 2:130:800 --noise 1:20 --noise 2:20 --seed 11 \
    --duration "$seconds" --hold 30 >"$work/simulator.out" 2>"$work/simulator.log" &
e2e_track $!
e2e_wait_until 10 test -L "$link" || e2e_fail "the simulator made no pty"
"$VELMAR_TOOLS/example_consumer" --watch "$disk/handoff/audio.dat" --capture "$work/capture.raw" \
    --meta "$disk/taken-meta" --quiet >"$work/consumer.out" 2>&1 &
consumer_pid=$!
e2e_track "$consumer_pid"
(
    while :; do
        find "$disk/taken-meta" -name '*.sigmf-meta' -delete 2>/dev/null || true
        sleep 1
    done
) &
reader_pid=$!
e2e_track "$reader_pid"

sync
written_before=$(written_bytes)
(cd "$disk/handoff" && XDG_RUNTIME_DIR="$work/run" exec "$velmar" "/port=$link" /dec=1 \
    "/archive=$disk/archive" /meta=1 "/metrics=$disk/velmar.prom") >"$work/velmar.out" 2>"$work/velmar.err" &
velmar_pid=$!
e2e_track "$velmar_pid"
e2e_wait_until 60 test -s "$work/sent.bin" || e2e_fail "the simulator never started sending"
e2e_log "streaming for $seconds s; velmar is process $velmar_pid, writing on $loop"
e2e_wait_until $((seconds + 30)) grep -q '^frames' "$work/simulator.log" || e2e_fail "the simulator did not finish"
# The last frames through the decoder, and the last file taken.
sleep 2

kill -TERM "$velmar_pid"
e2e_wait_until 20 sh -c "! kill -0 $velmar_pid" || e2e_fail "velmar did not end within 20 s of SIGTERM"
wait "$velmar_pid" || e2e_fail "velmar ended with status $? (see $work/velmar.err)"
sleep 1
e2e_stop_pid "$consumer_pid"
e2e_stop_pid "$reader_pid"
find "$disk/taken-meta" -name '*.sigmf-meta' -delete
sync
written_after=$(written_bytes)

device_bytes=$((written_after - written_before))
archive_bytes=$(cat "$disk/archive"/*.sigmf-data 2>/dev/null | wc -c)
handoff_bytes=$(wc -c <"$work/capture.raw" 2>/dev/null || echo 0)
samples=$((archive_bytes + handoff_bytes))
[ "$samples" -gt 0 ] || e2e_fail "no sample was kept"
echo "simulator: $(head -n 1 "$work/simulator.log")"
echo "consumer: $(tail -n 1 "$work/consumer.out")"
echo "written to the device: $device_bytes bytes"
echo "samples archived (.sigmf-data): $archive_bytes bytes; handed over and taken by the consumer: $handoff_bytes bytes"
awk -v d="$device_bytes" -v s="$samples" 'BEGIN { printf "device bytes / sample bytes: %.2f\n", d / s }'
# The hand-off's power-cut window: what the system has not written out (data older than the
# expiry go at the flusher's next wake-up) and what waited in a file before that.
expire=$(cat /proc/sys/vm/dirty_expire_centisecs)
wakeup=$(cat /proc/sys/vm/dirty_writeback_centisecs)
files=$(sed -n 's/.* files \([0-9]*\) bytes .*/\1/p' "$work/consumer.out" | tail -n 1)
awk -v e="$expire" -v w="$wakeup" -v f="${files:-0}" -v s="$seconds" 'BEGIN {
    wait = f > 0 ? s / f : s
    printf "power-cut window of the hand-off: %.0f s (vm.dirty_expire_centisecs) + up to %.0f s (vm.dirty_writeback_centisecs)", e / 100, w / 100
    printf " + %.2f s a file spent under its temporary name (%d files in %d s) = %.1f s\n", wait, f, s, e / 100 + w / 100 + wait
}'
