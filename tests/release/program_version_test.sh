#!/bin/sh
# program_version_test.sh VELMAR VERSION
# "velmar --version" and the first line of velmar's start-up text name the program and
# VERSION; the start-up text goes on with the information box's text.
set -eu
velmar=$1
version=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$velmar" --version >version.out || fail "--version exited with an error"
head -n 1 version.out | grep -q "^velmar $version\( \|\$\)" || fail "--version says: $(cat version.out)"
echo "ok: --version: $(head -n 1 version.out)"

# A run of its own: its own work directory, and a missing port of its own (so an instance of
# its own).
run=$(mktemp -d)
port=$run/no-such-port
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$run"' EXIT
cd "$run"
"$velmar" "/port=$port" >startup.out 2>startup.err &
pid=$!
i=0
until grep -q '^Cmd line:' startup.out 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 200 ] || fail "no start-up text within 20 s: $(cat startup.out startup.err)"
    kill -0 "$pid" 2>/dev/null || fail "velmar ended at start: $(cat startup.err)"
    sleep 0.1
done
"$velmar" "/port=$port" /quit || fail "the /quit start failed"
wait "$pid" || fail "velmar ended with an error status"
[ "$(head -n 1 startup.out)" = "velmar $version" ] || fail "the start-up text begins with: $(head -n 1 startup.out)"
echo "ok: start-up text begins with: $(head -n 1 startup.out)"
