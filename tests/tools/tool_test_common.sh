# Sourced by the tools' test scripts, whose arguments are TOOLS_DIR WORK_DIR: a fresh work
# directory to run in, counting failures, and running a tool of $tools with its output in the
# files out and err.
tools=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run TOOL ARGS...: runs the tool; its status in $status, its output in out and err.
run() {
    status=0
    "$tools/$@" >out 2>err || status=$?
}
