#!/bin/sh
# package_test.sh DIST TOOLS WORK: the packages in DIST as a user gets them.
#   zip      holds exactly velmar.exe, example_consumer.exe, README.txt and LICENSE.txt (the
#            texts in Windows line ends); under Wine, with COM1 on the frame simulator's pty,
#            its velmar.exe hands files over to its example_consumer.exe, the samples that
#            replay computes from the bytes sent, and a second start with "/quit" ends it
#   deb      each Debian package holds exactly its files, the four tools and the systemd units
#            included, for its processor, with dependencies on the target's own package names
#            (FFTW's among them, for capture_report, libsystemd's, and adduser for the postinst),
#            /etc/velmar/ttyUSB0.conf as its conffile; lintian reports no error; the arm64 velmar tells its version
#            and the arm64 capture_report reports on a capture under qemu-user
#   install  the amd64 package installs with apt-get; /usr/bin/velmar --version tells the
#            version; its user guide is README.md; its postinst made the system user velmar in
#            the group dialout; the installed velmar, on the installed
#            simulator's pty, hands files over to the installed example consumer, the samples
#            that the installed replay computes, and "/quit" ends it with 0; the package is
#            removed again at the end
# TOOLS holds the native tools that drive the zip's test (simulator, replay); WORK is emptied
# and used for the run's files. The expected version is the project's, from CMakeLists.txt.
# Run as root (apt-get).
set -eu
dist=$(cd "$1" && pwd)
VELMAR_TOOLS=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/harness.sh"

version=$(sed -n 's/^project(velmar VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || e2e_fail "no version in CMakeLists.txt"
zip="$dist/velmar-$version-win64.zip"
deb_amd64="$dist/velmar_${version}_amd64.deb"
deb_arm64="$dist/velmar_${version}_arm64.deb"
signal="--tone 1:50:1500 --tone 2:130:800 --noise 1:8 --noise 2:8 --seed 5"

installed=0
e2e_init "$work"
trap 'status=$?; e2e_cleanup; uninstall; exit $status' EXIT

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

uninstall() {
    if [ "$installed" -eq 1 ]; then
        $SUDO apt-get remove -y -q velmar >"$E2E_DIR/remove.log" 2>&1 || echo "cannot remove velmar (see $E2E_DIR/remove.log)" >&2
        installed=0
    fi
}

# expect_files LIST EXPECTED: the sorted lines of LIST are EXPECTED (one name a line).
expect_files() {
    sort "$1" >"$1.sorted"
    printf '%s\n' "$2" | sort >"$1.expected"
    diff -u "$1.expected" "$1.sorted" >&2 || e2e_fail "$(basename "$1"): not the expected files"
}

# crlf_text FILE: every line of FILE ends with CR LF.
crlf_text() {
    lines=$(wc -l <"$1")
    [ "$lines" -gt 0 ] && [ "$(grep -c "$(printf '\r')\$" "$1")" -eq "$lines" ] ||
        e2e_fail "$(basename "$1") is not in Windows line ends"
}

# expect_replayed CAPTURE COPY REPLAY: CAPTURE holds whole samples, and is the beginning of
# what REPLAY computes from the bytes in COPY (16-bit samples, no decimation).
expect_replayed() {
    size=$(wc -c <"$1")
    [ "$size" -gt 0 ] && [ $((size % 4)) -eq 0 ] || e2e_fail "the capture holds $size bytes, not whole samples"
    "$3" --format 2 --output "$E2E_DIR/replay.raw" "$2" 2>>"$E2E_DIR/replay.log"
    [ "$(wc -c <"$E2E_DIR/replay.raw")" -ge "$size" ] || e2e_fail "the capture holds more samples than were sent"
    head -c "$size" "$E2E_DIR/replay.raw" | cmp - "$1" >&2 || e2e_fail "the capture differs from replay's samples"
    e2e_log "$((size / 4)) samples handed over, as replay computes them"
}

# consumer_summary OUT: what the consumer's summary line ("<time> files N bytes B") says after
# "files " (a Windows program's CR dropped).
consumer_summary() {
    tr -d '\r' <"$1" | sed -n 's/^[^ ]* files //p' | tail -n 1
}

# wait_sent: until the simulator has sent its last frame (its summary line), so that the copy of
# the bytes sent is complete.
wait_sent() {
    e2e_wait_until 30 grep -q '^frames' "$E2E_DIR/simulator.log" || e2e_fail "the simulator did not finish sending"
}

# --- the Windows zip -------------------------------------------------------------------------
[ -f "$zip" ] || e2e_fail "no $zip (run scripts/package)"
unzip -Z1 "$zip" >"$E2E_DIR/zip.list"
top="velmar-$version-win64"
expect_files "$E2E_DIR/zip.list" "$top/velmar.exe
$top/example_consumer.exe
$top/README.txt
$top/LICENSE.txt"
unzip -q "$zip" -d "$E2E_DIR/zip"
crlf_text "$E2E_DIR/zip/$top/README.txt"
crlf_text "$E2E_DIR/zip/$top/LICENSE.txt"
grep -q "MIT License" "$E2E_DIR/zip/$top/LICENSE.txt" || e2e_fail "LICENSE.txt holds no MIT licence"
e2e_log "zip: the four files, texts in Windows line ends"

e2e_start_xvfb
e2e_new_prefix "$E2E_DIR/prefix"
link="$E2E_DIR/com1"
e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent-wine.bin" \
    --duration 4 --hold 60 $signal
e2e_map_port COM1 "$link"
e2e_start_wineserver
mkdir "$E2E_DIR/wine-run"
cd "$E2E_DIR/wine-run"
e2e_start_exe "$E2E_DIR/velmar-exe.out" "$E2E_DIR/zip/$top/velmar.exe" /minsize=2k /maxsize=4k
velmar_exe_pid=$E2E_EXE_PID
e2e_run_exe 45 "$E2E_DIR/consumer-exe.out" "$E2E_DIR/zip/$top/example_consumer.exe" \
    --watch audio.dat --capture capture.raw --count 3 || e2e_fail "example_consumer.exe failed"
[ "$(consumer_summary "$E2E_DIR/consumer-exe.out")" = "3 bytes $(wc -c <capture.raw)" ] ||
    e2e_fail "example_consumer.exe did not take 3 files: $(tr -d '\r' <"$E2E_DIR/consumer-exe.out")"
e2e_run_exe 20 "$E2E_DIR/quit-exe.out" "$E2E_DIR/zip/$top/velmar.exe" /quit || e2e_fail "the /quit start failed"
e2e_wait_until 20 sh -c "! kill -0 $velmar_exe_pid" || e2e_fail "velmar.exe did not end on /quit"
wait_sent
expect_replayed capture.raw "$E2E_DIR/sent-wine.bin" "$VELMAR_TOOLS/replay"
cd "$E2E_DIR"
e2e_cleanup
e2e_log "zip: velmar.exe handed 3 files to example_consumer.exe under Wine and ended on /quit"

# --- the Debian packages ---------------------------------------------------------------------
# check_deb DEB ARCH MACHINE: contents, processor and dependencies of DEB.
check_deb() {
    [ -f "$1" ] || e2e_fail "no $1 (run scripts/package)"
    name=$(basename "$1")
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' >"$E2E_DIR/$name.list"
    expect_files "$E2E_DIR/$name.list" "./etc/velmar/ttyUSB0.conf
./usr/bin/velmar
./usr/lib/systemd/system/velmar@.service
./usr/lib/systemd/user/velmar.service
./usr/libexec/velmar/capture_report
./usr/libexec/velmar/example_consumer
./usr/libexec/velmar/frame_simulator
./usr/libexec/velmar/replay
./usr/share/doc/velmar/README.md.gz
./usr/share/doc/velmar/changelog.gz
./usr/share/doc/velmar/copyright
./usr/share/doc/velmar/examples/velmar.conf
./usr/share/man/man1/velmar.1.gz"
    [ "$(dpkg-deb -f "$1" Architecture)" = "$2" ] || e2e_fail "$name is not for $2"
    [ "$(dpkg-deb -f "$1" Version)" = "$version" ] || e2e_fail "$name is not version $version"
    rm -rf "$E2E_DIR/$name.root"
    dpkg-deb -x "$1" "$E2E_DIR/$name.root"
    for program in usr/bin/velmar usr/libexec/velmar/frame_simulator usr/libexec/velmar/capture_report; do
        LC_ALL=C readelf -h "$E2E_DIR/$name.root/$program" | grep -q "Machine: *$3" ||
            e2e_fail "$name: $program is not built for $3"
    done
    depends=$(dpkg-deb -f "$1" Depends)
    for library in libc6 libstdc++6 libfftw3-double3; do
        printf '%s\n' "$depends" | grep -q "\(^\|, \)$library (>= " || e2e_fail "$name does not depend on $library: $depends"
    done
    # The few libsystemd symbols velmar uses are as old as the library: no version is asked.
    printf '%s\n' "$depends" | grep -q "\(^\|, \)libsystemd0\( (>= [^)]*)\)\?\(,\|\$\)" ||
        e2e_fail "$name does not depend on libsystemd0: $depends"
    printf '%s\n' "$depends" | grep -q "\(^\|, \)adduser\(,\|\$\)" || e2e_fail "$name does not depend on adduser: $depends"
    dpkg-deb -e "$1" "$E2E_DIR/$name.control"
    [ "$(cat "$E2E_DIR/$name.control/conffiles")" = /etc/velmar/ttyUSB0.conf ] ||
        e2e_fail "$name: /etc/velmar/ttyUSB0.conf is not its one conffile"
    case $depends in
    *-cross* | *:*) e2e_fail "$name depends on a cross-toolchain package: $depends" ;;
    esac
    lintian --fail-on error "$1" >"$E2E_DIR/$name.lintian" 2>&1 || {
        cat "$E2E_DIR/$name.lintian" >&2
        e2e_fail "lintian reports errors for $name"
    }
    e2e_log "$name: its files, for $2, Depends: $depends; lintian: no error, $(grep -c '^[WIPX]: ' "$E2E_DIR/$name.lintian" || true) other tags"
}
check_deb "$deb_amd64" amd64 "Advanced Micro Devices X86-64"
check_deb "$deb_arm64" arm64 AArch64
arm64_root="$E2E_DIR/velmar_${version}_arm64.deb.root"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$arm64_root/usr/bin/velmar" --version \
    >"$E2E_DIR/arm64-version.out" || e2e_fail "the arm64 velmar does not run under qemu-user"
grep -q "^velmar $version\( \|\$\)" "$E2E_DIR/arm64-version.out" ||
    e2e_fail "the arm64 velmar --version says: $(cat "$E2E_DIR/arm64-version.out")"
# The arm64 capture_report with the arm64 FFTW of Debian's multi-arch package: it finds the
# 50 Hz tone on channel 1 of a second of 16-bit samples at 2500 Hz.
"$VELMAR_TOOLS/frame_simulator" --output "$E2E_DIR/tone.bin" --frames 2500 --tone 1:50:1500 2>/dev/null
"$VELMAR_TOOLS/replay" --format 2 --output "$E2E_DIR/tone.raw" "$E2E_DIR/tone.bin" 2>/dev/null
qemu-aarch64 -L /usr/aarch64-linux-gnu "$arm64_root/usr/libexec/velmar/capture_report" --capture "$E2E_DIR/tone.raw" \
    >"$E2E_DIR/arm64-report.out" 2>&1 || e2e_fail "the arm64 capture_report failed: $(cat "$E2E_DIR/arm64-report.out")"
grep -q "^Channel 1 .*strongest 50\(\.0*\)\? Hz" "$E2E_DIR/arm64-report.out" ||
    e2e_fail "the arm64 capture_report does not find the 50 Hz tone: $(cat "$E2E_DIR/arm64-report.out")"
e2e_log "arm64: velmar --version and capture_report run under qemu-user"

# --- the amd64 package, installed ------------------------------------------------------------
installed=1
$SUDO apt-get install -y -q "$deb_amd64" >"$E2E_DIR/install.log" 2>&1 || {
    cat "$E2E_DIR/install.log" >&2
    e2e_fail "apt-get cannot install $deb_amd64"
}
/usr/bin/velmar --version >"$E2E_DIR/version.out" || e2e_fail "/usr/bin/velmar --version failed"
grep -q "^velmar $version\( \|\$\)" "$E2E_DIR/version.out" ||
    e2e_fail "/usr/bin/velmar --version says: $(cat "$E2E_DIR/version.out")"
e2e_log "installed; /usr/bin/velmar --version: $(head -n 1 "$E2E_DIR/version.out")"
zcat /usr/share/doc/velmar/README.md.gz | cmp -s - "$root/README.md" ||
    e2e_fail "/usr/share/doc/velmar/README.md.gz is not the user guide README.md"
# The service's user, made by the postinst: a system user in the group dialout.
velmar_uid=$(id -u velmar 2>/dev/null) || e2e_fail "the package made no user velmar"
[ "$velmar_uid" -lt 1000 ] || e2e_fail "the user velmar is no system user (uid $velmar_uid)"
id -nG velmar | tr ' ' '\n' | grep -qx dialout || e2e_fail "the user velmar is not in the group dialout: $(id -nG velmar)"
e2e_log "the system user velmar (uid $velmar_uid) in the groups $(id -nG velmar)"

tools=/usr/libexec/velmar
VELMAR_TOOLS=$tools
link="$E2E_DIR/tty"
: >"$E2E_DIR/simulator.log"
e2e_start_simulator "$link" --wait-for-115200 --wait-timeout 45 --copy "$E2E_DIR/sent.bin" \
    --duration 4 --hold 60 $signal
mkdir "$E2E_DIR/run"
cd "$E2E_DIR/run"
/usr/bin/velmar "/port=$link" /minsize=2k /maxsize=4k >"$E2E_DIR/velmar.out" 2>"$E2E_DIR/velmar.err" &
velmar_pid=$!
e2e_track "$velmar_pid"
timeout 45 "$tools/example_consumer" --watch audio.dat --capture capture.raw --count 3 \
    >"$E2E_DIR/consumer.out" 2>&1 || e2e_fail "the installed example_consumer failed: $(cat "$E2E_DIR/consumer.out")"
/usr/bin/velmar "/port=$link" /quit || e2e_fail "the /quit start failed"
e2e_wait_until 20 sh -c "! kill -0 $velmar_pid" || e2e_fail "velmar did not end on /quit"
status=0
wait "$velmar_pid" || status=$?
[ "$status" -eq 0 ] || e2e_fail "velmar ended with status $status (see $E2E_DIR/velmar.err)"
[ "$(consumer_summary "$E2E_DIR/consumer.out")" = "3 bytes $(wc -c <capture.raw)" ] ||
    e2e_fail "the consumer did not take 3 files: $(cat "$E2E_DIR/consumer.out")"
wait_sent
expect_replayed capture.raw "$E2E_DIR/sent.bin" "$tools/replay"
cd "$E2E_DIR"
e2e_cleanup
uninstall
[ ! -e /usr/bin/velmar ] || e2e_fail "/usr/bin/velmar is still there after apt-get remove"
e2e_log "installed velmar handed 3 files over and ended on /quit; package removed"
echo "package test passed"
