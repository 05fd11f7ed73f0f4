#!/bin/sh
# consumer_recovery_test.sh TOOLS_DIR WORK_DIR: example_consumer appends every handed-over file
# exactly once, also across a run that ended while taking one (what it leaves: the file under its
# private name audio.dat.taking, perhaps the journal capture.raw.journal); and every line it
# prints begins with the local time it was printed (ISO 8601, milliseconds, offset from UTC).
set -eu
. "$(cd "$(dirname "$0")" && pwd)/tool_test_common.sh"

# consume ARGS...: runs the consumer as run does, its lines without the CR that Windows programs
# end them with (the Windows build passes this test under Wine too).
consume() {
    run example_consumer "$@"
    for stream in out err; do
        tr -d '\r' <"$stream" >"$stream.lf"
        mv "$stream.lf" "$stream"
    done
}

# Each case: what the crashed run left (the capture, the private file, the journal: "-" for
# none; a journal says "SIZE CAPTURE_SIZE_BEFORE"), whether a new file audio.dat waits, then what
# the capture must hold, and the files and bytes the new run counts as taken.
#   not recorded             the run ended right after the rename: the file is appended once
#   recorded, appended       it ended after the append: the file is only removed
#   recorded, cut short      it ended within the append: the capture is cut back, appended anew
#   recorded, not begun      it ended before the append: appended once
#   journal alone            it ended after the removal: nothing to append
while IFS='|' read -r what capture pending journal new expected files bytes; do
    [ -n "$what" ] || continue
    rm -f capture.raw* audio.dat*
    [ "$capture" = - ] || printf '%s' "$capture" >capture.raw
    [ "$pending" = - ] || printf '%s' "$pending" >audio.dat.taking
    [ "$journal" = - ] || printf '%s audio.dat.taking\n' "$journal" >capture.raw.journal
    [ "$new" = - ] || printf '%s' "$new" >audio.dat
    consume --count "$files" --seconds 5 --poll-ms 5
    [ "$status" -eq 0 ] || fail "$what: exit status $status: $(cat err)"
    [ "$(cat capture.raw)" = "$expected" ] || fail "$what: the capture holds '$(cat capture.raw)', expected '$expected'"
    [ ! -e audio.dat.taking ] && [ ! -e capture.raw.journal ] && [ ! -e audio.dat ] ||
        fail "$what: left $(ls audio.dat* capture.raw.* 2>/dev/null | tr '\n' ' ')"
    grep -q " files $files bytes $bytes\$" out ||
        fail "$what: says $(tail -n 1 out)"
done <<'CASES'
not recorded|abcd|EFGH|-|-|abcdEFGH|1|4
not recorded, no capture yet|-|EFGH|-|-|EFGH|1|4
not recorded, then a new file|abcd|EFGH|-|IJ|abcdEFGHIJ|2|6
recorded, appended|abcdEFGH|EFGH|4 4|IJ|abcdEFGHIJ|1|2
recorded, cut short|abcdEF|EFGH|4 4|-|abcdEFGH|1|4
recorded, not begun|abcd|EFGH|4 4|-|abcdEFGH|1|4
journal alone|abcdEFGH|-|4 4|IJ|abcdEFGHIJ|1|2
CASES

# A file already in the capture is said so, and not counted.
rm -f capture.raw* audio.dat*
printf 'abcdEFGH' >capture.raw
printf 'EFGH' >audio.dat.taking
printf '4 4 audio.dat.taking\n' >capture.raw.journal
consume --seconds 0.3 --poll-ms 5
grep -q ' audio.dat.taking: 4 bytes, left by an earlier run, were in the capture already: removed$' out &&
    grep -q ' files 0 bytes 0$' out || fail "a file taken already: says $(cat out)"

# A journal that does not fit the capture (shorter than it was before the file) is a reason to
# stop, not to guess: nothing is appended or removed.
rm -f capture.raw* audio.dat*
printf 'ab' >capture.raw
printf 'EFGH' >audio.dat.taking
printf '4 4 audio.dat.taking\n' >capture.raw.journal
consume --seconds 1 --poll-ms 5
[ "$status" -eq 1 ] && [ "$(cat capture.raw)" = ab ] && [ -e audio.dat.taking ] && [ -e capture.raw.journal ] ||
    fail "a capture shorter than the journal says: status $status, capture '$(cat capture.raw)': $(cat err)"
grep -q "^example_consumer: capture.raw holds 2 bytes, fewer than the 4 that capture.raw.journal found before audio.dat.taking$" err ||
    fail "a capture shorter than the journal says: $(cat err)"

# Time stamps: the local time of the zone the consumer runs in, with that zone's offset, and
# the moment it printed (within the run, to the second).
rm -f capture.raw* audio.dat*
printf 'abcd' >audio.dat
for zone in UTC Asia/Kolkata America/New_York; do
    TZ=$zone
    export TZ
    before=$(date +%s)
    consume --seconds 0.2 --poll-ms 5
    after=$(date +%s)
    [ "$status" -eq 0 ] || fail "TZ=$zone: exit status $status"
    offset=$(date +%:z | sed 's/+/[+]/')
    while read -r stamp rest; do
        printf '%s\n' "$stamp" | grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}$offset\$" ||
            fail "TZ=$zone: the line '$stamp $rest' does not begin with a local time stamp ending in $offset"
        at=$(date -d "$stamp" +%s)
        [ "$at" -ge "$before" ] && [ "$at" -le "$after" ] ||
            fail "TZ=$zone: '$stamp' is not within the run ($before to $after)"
    done <out
    [ -s out ] || fail "TZ=$zone: printed nothing"
done
unset TZ

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "every file appended exactly once; every line stamped with the local time"
