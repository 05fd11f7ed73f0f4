#!/bin/bash
# replay_throughput.sh [FRAMES [REPEATS]]: how fast replay pushes frames through the decoder,
# the decimating cascade and the sample file writer. The frame simulator writes FRAMES frames
# (default 20000000, 8000 s of signal: the long recordings replay is for) to a file as fast as
# it can; replay then turns that file into a 16-bit sample file (format 2) at decimation 1, at
# 96, and at 96 mixed down to I/Q. Each case runs REPEATS times (default 3); the fastest run
# counts. Prints frames per second and the multiple of real time (2500 frames per second), and
# for the cases at 96 the ratio to the cascade alone at the same plan (cascade_bench's
# BM_Cascade, run first in this script). Every run includes replay's start, which costs the
# same for any length of input: it is printed first, as the time to replay an empty file.
#
# Environment: VELMAR_TOOLS (native tools, default build/release/tools), VELMAR_BENCH (native
# benchmarks, default build/release/bench), REPLAY_WORK (work directory, default
# build/replay-throughput).
set -eu

frames=${1:-20000000}
repeats=${2:-3}
real_time_rate=2500

root=$(cd "$(dirname "$0")/.." && pwd)
tools=${VELMAR_TOOLS:-$root/build/release/tools}
bench=${VELMAR_BENCH:-$root/build/release/bench}
work=${REPLAY_WORK:-$root/build/replay-throughput}
for tool in frame_simulator replay; do
    [ -x "$tools/$tool" ] || { echo "missing $tools/$tool (build the release preset)" >&2; exit 2; }
done
[ -x "$bench/cascade_bench" ] || { echo "missing $bench/cascade_bench (build the release preset)" >&2; exit 2; }
mkdir -p "$work"
input="$work/frames.bin"
output="$work/samples.raw"

# Microseconds of the wall clock, read by the shell itself: starting a process to read the clock
# would add that process's start to every run timed.
now_us() {
    now=${EPOCHREALTIME/./}
}

now_us
start=$now
"$tools/frame_simulator" --output "$input" --frames "$frames" \
    --tone 1:50:1500 --tone 2:130:800 --noise 1:20 --noise 2:20 --seed 11 2>"$work/simulator.log"
now_us
made_us=$((now - start))
[ "$(wc -c <"$input")" -eq $((frames * 4)) ] || { echo "the simulator wrote $(wc -c <"$input") bytes, not $((frames * 4))" >&2; exit 1; }
echo "input: $frames frames ($((frames / real_time_rate)) s of signal), made in $((made_us / 1000)) ms"
# Read once so that every timed run finds the input in the page cache.
cat "$input" >/dev/null

# The cascade alone, in input frames per second, real and mixed at decimation 96: the fastest of
# $repeats repetitions, as replay's fastest run is taken below.
"$bench/cascade_bench" --benchmark_filter='^BM_Cascade/decimation:96/' --benchmark_format=csv \
    --benchmark_repetitions="$repeats" >"$work/cascade.csv" 2>"$work/cascade.log" ||
    { echo "cascade_bench failed: $(cat "$work/cascade.log")" >&2; exit 1; }
cascade_rate() {
    awk -F, -v name="\"BM_Cascade/decimation:96/complex:$1\"" '
        $1 == name && $7 > best { best = $7 }
        END { if (best > 0) print best }' "$work/cascade.csv"
}
cascade_real=$(cascade_rate 0)
cascade_complex=$(cascade_rate 1)
[ -n "$cascade_real" ] && [ -n "$cascade_complex" ] || { echo "no cascade rates in $work/cascade.csv" >&2; exit 1; }
printf "cascade alone at 96: %.0f frames/s real, %.0f frames/s complex\n" "$cascade_real" "$cascade_complex"

# fastest_run INPUT OPTIONS...: best_us, the fastest of $repeats replays of INPUT with OPTIONS.
fastest_run() {
    replayed=$1
    shift
    best_us=0
    run=0
    while [ $run -lt "$repeats" ]; do
        now_us
        start=$now
        "$tools/replay" "$@" --format 2 --output "$output" "$replayed" 2>"$work/replay.log" ||
            { echo "replay failed: $(cat "$work/replay.log")" >&2; exit 1; }
        now_us
        elapsed_us=$((now - start))
        if [ $best_us -eq 0 ] || [ $elapsed_us -lt $best_us ]; then best_us=$elapsed_us; fi
        run=$((run + 1))
    done
}

# run_case LABEL CASCADE_RATE OPTIONS...: the fastest replay of the input with OPTIONS, and its
# ratio to CASCADE_RATE (none when 0).
run_case() {
    label=$1
    reference=$2
    shift 2
    fastest_run "$input" "$@"
    samples=$(sed -n 's/.* samples \([0-9]*\) .*/\1/p' "$work/replay.log")
    [ "${samples:-0}" -gt 0 ] || { echo "replay wrote no samples: $(cat "$work/replay.log")" >&2; exit 1; }
    awk -v label="$label" -v frames="$frames" -v us="$best_us" -v rt="$real_time_rate" -v samples="$samples" \
        -v bytes="$(wc -c <"$output")" -v reference="$reference" 'BEGIN {
        rate = frames / (us / 1e6)
        printf "%-18s %8.1f ms  %12.0f frames/s  %9.0f x real time  (%d samples, %d bytes out)",
            label, us / 1e3, rate, rate / rt, samples, bytes
        if (reference > 0) printf "  %.2f of the cascade alone", rate / reference
        printf "\n"
    }'
}

# The fixed cost: start, set-up and exit, the fastest of $repeats runs over an empty file.
empty="$work/empty.bin"
: >"$empty"
fastest_run "$empty" --dec 96
awk -v us="$best_us" 'BEGIN { printf "%-18s %8.1f ms  (start, set-up and exit: in every run below)\n", "empty input", us / 1e3 }'

run_case "decimation 1" 0 --dec 1
run_case "decimation 96" "$cascade_real" --dec 96
run_case "complex 96" "$cascade_complex" --dec 96 --fc 500
