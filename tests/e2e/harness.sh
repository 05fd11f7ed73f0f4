# Shared functions of the end-to-end tests: source this file from a POSIX sh script.
#
#   . "$E2E_HARNESS"            (or the path of this file)
#   e2e_init "$E2E_WORK"        work directory; installs the cleanup trap
#   e2e_new_prefix "$E2E_WORK/prefix"
#   e2e_start_simulator "$E2E_WORK/com1" --duration 2 ...
#   e2e_map_port COM1 "$E2E_WORK/com1"
#   e2e_start_wineserver
#   e2e_run_exe 30 "$E2E_WORK/probe.out" program.exe args...
#
# Everything these functions start is recorded by process id and stopped by the trap that
# e2e_init installs, whether the script passes, fails or is interrupted.
#
# Environment read: E2E_TEMPLATE (a prefix to clone instead of running wineboot; see
# e2e_make_template), VELMAR_TOOLS (the native tools: frame_simulator, replay, ...).

E2E_PIDS=""
E2E_DIR=""
# The functions' own variables start with _e2e_ so that they never overwrite a caller's.

# e2e_fail MESSAGE: report a failed check on stderr and end the script with status 1 (the
# trap cleans up).
e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# e2e_log MESSAGE: a progress line on stderr, with the seconds since e2e_init.
e2e_log() {
    echo "[$(( $(date +%s) - ${E2E_START:-$(date +%s)} ))s] $*" >&2
}

# e2e_track PID: stop PID when the script ends.
e2e_track() {
    E2E_PIDS="$1 $E2E_PIDS"
}

# e2e_stop_pid PID: ask PID to end (TERM), give it up to 3 s, then KILL it; waits for it
# when it is a child of this shell.
e2e_stop_pid() {
    kill -TERM "$1" 2>/dev/null || return 0
    _e2e_i=0
    while kill -0 "$1" 2>/dev/null && [ $_e2e_i -lt 30 ]; do
        sleep 0.1
        _e2e_i=$((_e2e_i + 1))
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# e2e_cleanup: end every Wine process of this run's prefix, then stop everything recorded
# with e2e_track, newest first. Runs from the trap. (Stopping the server alone leaves the
# prefix's service processes behind.)
e2e_cleanup() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    for _e2e_pid in $E2E_PIDS; do
        e2e_stop_pid "$_e2e_pid"
    done
    E2E_PIDS=""
}

# e2e_init DIR: make DIR the (emptied) work directory of this run and install the trap
# that cleans up on exit, interrupt and termination.
e2e_init() {
    E2E_DIR=$1
    E2E_START=$(date +%s)
    rm -rf "$E2E_DIR"
    mkdir -p "$E2E_DIR"
    trap 'status=$?; e2e_cleanup; exit $status' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# e2e_wait_until SECONDS COMMAND...: run COMMAND every 0.1 s until it succeeds; status 1
# when SECONDS pass first.
e2e_wait_until() {
    _e2e_limit=$(( $1 * 10 ))
    shift
    _e2e_i=0
    until "$@" >/dev/null 2>&1; do
        _e2e_i=$((_e2e_i + 1))
        [ $_e2e_i -ge $_e2e_limit ] && return 1
        sleep 0.1
    done
    return 0
}

# e2e_start_xvfb: start Xvfb on the first free display from :90 on and export DISPLAY.
# Fails the script when no display comes up.
e2e_start_xvfb() {
    _e2e_n=90
    while [ $_e2e_n -lt 190 ]; do
        if [ ! -e "/tmp/.X$_e2e_n-lock" ] && [ ! -e "/tmp/.X11-unix/X$_e2e_n" ]; then
            Xvfb ":$_e2e_n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$E2E_DIR/xvfb.log" 2>&1 &
            _e2e_pid=$!
            e2e_track "$_e2e_pid"
            if e2e_wait_until 10 xdpyinfo -display ":$_e2e_n"; then
                DISPLAY=":$_e2e_n"
                export DISPLAY
                return 0
            fi
            # Lost a race for this display (or Xvfb failed): try the next one.
            e2e_stop_pid "$_e2e_pid"
        fi
        _e2e_n=$((_e2e_n + 1))
    done
    e2e_fail "no free display for Xvfb"
}

# e2e_wine_env DIR: point the Wine variables at the prefix DIR (quiet, no Mono or Gecko).
e2e_wine_env() {
    WINEPREFIX=$1
    WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
}

# e2e_make_template DIR: make DIR a freshly booted prefix (wineboot -i, about 10-40 s) that
# e2e_new_prefix then clones; kept as it is when it is already complete.
e2e_make_template() {
    [ -f "$1/.e2e-template-complete" ] && return 0
    rm -rf "$1"
    mkdir -p "$1"
    (
        e2e_wine_env "$1"
        wineboot -i >"$1.log" 2>&1 || true
        wineserver -w
    )
    [ -f "$1/system.reg" ] || e2e_fail "wineboot made no prefix in $1 (see $1.log)"
    touch "$1/.e2e-template-complete"
}

# e2e_new_prefix DIR: a fresh Wine prefix in DIR, and the Wine variables pointed at it.
# With E2E_TEMPLATE set to a complete template the prefix is a clone of it (Wine's
# libraries hard-linked, everything Wine writes copied); otherwise wineboot -i makes it.
e2e_new_prefix() {
    rm -rf "$1"
    if [ -n "${E2E_TEMPLATE:-}" ] && [ -f "$E2E_TEMPLATE/.e2e-template-complete" ]; then
        cp -al "$E2E_TEMPLATE" "$1" || e2e_fail "cannot clone $E2E_TEMPLATE"
        # Break the links of everything but the libraries and programs, which Wine only reads.
        (cd "$1" && find . -type f ! -name '*.dll' ! -name '*.exe' ! -name '*.sys' ! -name '*.drv' \
            ! -name '*.ocx' ! -name '*.acm' ! -name '*.cpl' ! -name '*.tlb' ! -name '*.ax' -print |
            while IFS= read -r f; do cp -p "$f" "$f.e2e" && mv -f "$f.e2e" "$f"; done)
    else
        mkdir -p "$1"
        (
            e2e_wine_env "$1"
            wineboot -i >"$E2E_DIR/wineboot.log" 2>&1 || true
            wineserver -w
        )
    fi
    e2e_wine_env "$1"
}

# e2e_map_port NAME PATH: map the Windows port NAME (e.g. COM1) to the device PATH in the
# current prefix's registry; Wine makes the device link itself when its server next starts.
# Call it before e2e_start_wineserver (it waits for the server to end).
e2e_map_port() {
    # A prefix whose server is still settling from the clone may refuse the first write: try again.
    for _e2e_try in 1 2 3; do
        if wine reg add 'HKLM\Software\Wine\Ports' /v "$1" /d "$2" /f >>"$E2E_DIR/wine.log" 2>&1; then
            wineserver -w
            return 0
        fi
        echo "reg add failed (attempt $_e2e_try)" >>"$E2E_DIR/wine.log"
        sleep 1
    done
    e2e_fail "cannot map $1 to $2 (see $E2E_DIR/wine.log)"
}

# e2e_start_wineserver: start the current prefix's Wine server in the foreground of a
# background job, its output in wine.log, and record its process id in E2E_WINESERVER_PID.
# Every Wine process of the prefix ends with it.
e2e_start_wineserver() {
    wineserver -f -p >>"$E2E_DIR/wineserver.log" 2>&1 &
    E2E_WINESERVER_PID=$!
    e2e_track "$E2E_WINESERVER_PID"
}

# e2e_start_simulator LINK ARGS...: start the frame simulator on a new pty with its slave
# linked at LINK, with the further ARGS; wait for the link, and record the simulator's
# process id in E2E_SIMULATOR_PID. Its standard error goes to simulator.log.
e2e_start_simulator() {
    _e2e_link=$1
    shift
    "$VELMAR_TOOLS/frame_simulator" --link "$_e2e_link" "$@" >"$E2E_DIR/simulator.out" 2>>"$E2E_DIR/simulator.log" &
    E2E_SIMULATOR_PID=$!
    e2e_track "$E2E_SIMULATOR_PID"
    e2e_wait_until 10 test -L "$_e2e_link" || e2e_fail "the simulator made no pty at $_e2e_link"
}

# e2e_start_exe OUT PROGRAM ARGS...: start a Windows program under Wine in the background,
# its standard output in OUT, its standard error in wine.log; record its process id in
# E2E_EXE_PID.
e2e_start_exe() {
    _e2e_out=$1
    shift
    wine "$@" >"$_e2e_out" 2>>"$E2E_DIR/wine.log" &
    E2E_EXE_PID=$!
    e2e_track "$E2E_EXE_PID"
}

# e2e_run_exe SECONDS OUT PROGRAM ARGS...: run a Windows program under Wine to its end,
# at most SECONDS; its standard output in OUT. The status is the program's; a program
# that overruns is stopped and fails the script.
e2e_run_exe() {
    _e2e_limit=$1
    shift
    e2e_start_exe "$@"
    _e2e_i=0
    while kill -0 "$E2E_EXE_PID" 2>/dev/null; do
        _e2e_i=$((_e2e_i + 1))
        [ $_e2e_i -ge $((_e2e_limit * 10)) ] && e2e_fail "$2 did not end within $_e2e_limit s"
        sleep 0.1
    done
    wait "$E2E_EXE_PID"
}

# e2e_value FILE KEY: the value of the line "KEY value" in FILE (empty when there is none).
# Windows programs end their lines with CR LF: the CR is dropped.
e2e_value() {
    tr -d '\r' <"$1" | sed -n "s/^$2 //p" | head -n 1
}

# e2e_cpu_ticks PID: CPU time (user + system, in clock ticks) that PID has used so far.
e2e_cpu_ticks() {
    # Fields 14 and 15 of /proc/PID/stat; the name field may hold spaces, so cut after ")".
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# numpy_python: a Python with numpy and jsonschema (Debian's python3-numpy, python3-jsonschema);
# Debian's own first, since one earlier on the PATH may lack them.
numpy_python() {
    for candidate in /usr/bin/python3 python3; do
        if "$candidate" -c 'import numpy, jsonschema' 2>/dev/null; then
            echo "$candidate"
            return
        fi
    done
    return 1
}
