#!/bin/sh
# tool_version_test.sh VERSION TOOL...
# Each tool's --help starts with its name and the release number, and its --version says
# "<name> VERSION (compiled <date>)" as "velmar --version" does, on one line; both succeed and
# write nothing on standard error.
set -u
version=$1
shift
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
for tool in "$@"; do
    name=$(basename "$tool" .exe)
    if ! help=$("$tool" --help 2>help.err) || [ -s help.err ]; then
        fail "$name --help exited with an error or wrote to standard error: $(cat help.err)"
    else
        first=$(printf '%s\n' "$help" | head -n 1)
        [ "$first" = "$name $version" ] && echo "ok: $first" ||
            fail "$name --help begins with '$first', expected '$name $version'"
    fi
    if ! said=$("$tool" --version 2>version.err) || [ -s version.err ]; then
        fail "$name --version exited with an error or wrote to standard error: $(cat version.err)"
        continue
    fi
    # The compile date as the C compiler's __DATE__ gives it: "Mmm dd yyyy", the day padded.
    printf '%s\n' "$said" | grep -Eqx "$name $version \\(compiled [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\\)" &&
        echo "ok: $said" || fail "$name --version says '$said', expected '$name $version (compiled <date>)'"
done
[ "$failures" -eq 0 ]
