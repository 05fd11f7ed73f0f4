# shellcheck shell=sh
# Shared by the cost benchmarks (running_cost.sh, cost_against_cat.sh): source it after
# tests/e2e/harness.sh, with VELMAR_TOOLS set. Starts simulated lines and the Linux program on
# them, and reads what a process has cost so far.

# What every simulated line carries: two tones over noise, so that the filters and files see a
# signal like a board's rather than a constant.
COST_SIGNAL="--tone 1:50:1500 --tone 2:130:800 --noise 1:20 --noise 2:20"

# absolute PATH: PATH from the root, relative ones taken from the current directory (the
# benchmarks change to their work directory).
absolute() {
    case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac
}

# CPU time in nanoseconds that every thread of PID has run so far.
cpu_nanoseconds() {
    cat /proc/"$1"/task/*/schedstat | awk '{ total += $1 } END { printf "%.0f\n", total }'
}

# Wake-ups of every thread of PID so far: voluntary context switches, each a wait that ended.
wakeups() {
    cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches:/ { total += $2 } END { print total }'
}

# cost_start_simulator DIR ARGS...: the frame simulator sending COST_SIGNAL on a new pty whose
# slave is linked at DIR/tty, with the further ARGS; its output in DIR/simulator.out and
# DIR/simulator.log. Waits for the link; sets COST_SIMULATOR_PID.
cost_start_simulator() {
    _cost_dir=$1
    shift
    # shellcheck disable=SC2086 # the signal's options are words
    "$VELMAR_TOOLS/frame_simulator" --link "$_cost_dir/tty" $COST_SIGNAL "$@" \
        >"$_cost_dir/simulator.out" 2>"$_cost_dir/simulator.log" &
    COST_SIMULATOR_PID=$!
    e2e_track "$COST_SIMULATOR_PID"
    e2e_wait_until 10 test -L "$_cost_dir/tty" || e2e_fail "the simulator made no pty at $_cost_dir/tty"
}

# cost_start_velmar DIR PROGRAM OPTIONS: the example consumer taking every file handed over as
# DIR/audio.dat, and the Linux program PROGRAM capturing from DIR/tty in DIR with OPTIONS (words)
# besides its port. Sets COST_CONSUMER_PID and COST_VELMAR_PID (the program's own process).
cost_start_velmar() {
    "$VELMAR_TOOLS/example_consumer" --watch "$1/audio.dat" --capture "$1/capture.raw" --quiet \
        >"$1/consumer.out" 2>&1 &
    COST_CONSUMER_PID=$!
    e2e_track "$COST_CONSUMER_PID"
    # shellcheck disable=SC2086 # the options are words
    (cd "$1" && exec "$2" "/port=$1/tty" $3) >"$1/velmar.out" 2>"$1/velmar.err" &
    COST_VELMAR_PID=$!
    e2e_track "$COST_VELMAR_PID"
}
