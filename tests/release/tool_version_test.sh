#!/bin/sh
# tool_version_test.sh VERSION TOOL...
# Each tool's --help starts with its name and the release number, and succeeds.
set -u
version=$1
shift
failures=0
for tool in "$@"; do
    name=$(basename "$tool")
    if ! help=$("$tool" --help); then
        echo "FAIL: $name --help exited with an error"
        failures=$((failures + 1))
        continue
    fi
    first=$(printf '%s\n' "$help" | head -n 1)
    if [ "$first" != "$name $version" ]; then
        echo "FAIL: $name --help begins with '$first', expected '$name $version'"
        failures=$((failures + 1))
    else
        echo "ok: $first"
    fi
done
[ "$failures" -eq 0 ]
