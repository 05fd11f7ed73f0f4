#!/bin/sh
# demo_test.sh TOOLS EXE WORK [TEMPLATE]: runs the demo's short mode against the built trees
# (native tools in TOOLS, velmar.exe at EXE with a Wine prefix cloned from TEMPLATE, or the
# Linux program velmar at EXE and no TEMPLATE) with its results in WORK, then checks what it
# leaves: the report with sane numbers (the rate that reached the consumer within 5 % of the
# rate the program reports, the strongest frequency of each channel within one FFT bin of the
# simulator's tone), the plot, and velmar.exe's screenshot.
set -eu
tools=$1
exe=$2
work=$3
template=${4:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
if [ -n "$template" ]; then
    pictures="window.png signal.png"
    # A private virtual display, whatever the caller's.
    env -u DISPLAY "$repo/scripts/demo" --short --no-build --tools "$tools" --exe "$exe" --out "$work" \
        --wine-template "$template" >"$work/demo.out" 2>&1 || { cat "$work/demo.out" >&2; fail "the demo failed"; }
else
    pictures=signal.png
    "$repo/scripts/demo" --native --short --no-build --tools "$tools" --exe "$exe" --out "$work" \
        >"$work/demo.out" 2>&1 || { cat "$work/demo.out" >&2; fail "the demo failed"; }
fi
cat "$work/demo.out"

report="$work/report.txt"
[ -s "$report" ] || fail "no report"
for picture in $pictures; do
    grep -q "$work/$picture" "$work/demo.out" || fail "the demo does not say where $picture is"
    [ "$(head -c 8 "$work/$picture" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "$picture is not a PNG"
done
# A drawn window has text, bars and buttons: many colours, not a blank rectangle.
if [ -n "$template" ]; then
    colours=$(identify -format %k "$work/window.png")
    [ "$colours" -ge 8 ] || fail "the screenshot holds only $colours colours"
fi
grep -q '^Warning' "$report" && fail "$(grep '^Warning' "$report")"

value() {
    sed -n "s/$1/\1/p" "$report" | head -n 1
}
files=$(value '^Files handed over *\([0-9]*\) .*')
reported=$(value '^Reported rate .*(\([0-9.]*\);.*')
measured=$(value '^Measured rate *\([0-9.]*\) .*')
[ -n "$files" ] && [ "$files" -ge 3 ] || fail "only '$files' files were handed over"
[ -n "$reported" ] && [ -n "$measured" ] || fail "the report has no rates"
awk -v m="$measured" -v r="$reported" 'BEGIN { d = m - r; if (d < 0) d = -d; exit !(d <= 0.05 * r) }' ||
    fail "measured rate $measured is not within 5 % of the reported $reported"

# The demo's tones: 50 Hz on channel 1, 130 Hz on channel 2.
for expected in "1 50" "2 130"; do
    set -- $expected
    strongest=$(sed -n "s/^Channel $1 .*strongest \([0-9.]*\) Hz (FFT bin \([0-9.]*\) Hz).*/\1 \2/p" "$report")
    [ -n "$strongest" ] || fail "no strongest frequency for channel $1"
    echo "$strongest" | awk -v tone="$2" '{ d = $1 - tone; if (d < 0) d = -d; exit !(d <= $2) }' ||
        fail "channel $1: strongest frequency and bin '$strongest' are not within one bin of $2 Hz"
done
echo "demo_test: $files files, measured $measured against reported $reported samples/second"
