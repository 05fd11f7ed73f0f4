#!/bin/sh
# replay_throughput.sh [FRAMES [REPEATS]]: how fast replay pushes frames through the decoder,
# the decimating cascade and the sample file writer. The frame simulator writes FRAMES frames
# (default 5000000, 2000 s of signal) to a file as fast as it can; replay then turns that file
# into a 16-bit sample file (format 2) at decimation 1, at 96, and at 96 mixed down to I/Q.
# Each case runs REPEATS times (default 3); the fastest run counts. Prints frames per second
# and the multiple of real time (2500 frames per second), and for the cases at 96 the ratio to
# the cascade alone at the same plan (cascade_bench's BM_Cascade, run first in this script).
#
# Environment: VELMAR_TOOLS (native tools, default build/release/tools), VELMAR_BENCH (native
# benchmarks, default build/release/bench), REPLAY_WORK (work directory, default
# build/replay-throughput).
set -eu

frames=${1:-5000000}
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

now_ns() {
    date +%s%N
}

start=$(now_ns)
"$tools/frame_simulator" --output "$input" --frames "$frames" \
    --tone 1:50:1500 --tone 2:130:800 --noise 1:20 --noise 2:20 --seed 11 2>"$work/simulator.log"
made_ns=$(($(now_ns) - start))
[ "$(wc -c <"$input")" -eq $((frames * 4)) ] || { echo "the simulator wrote $(wc -c <"$input") bytes, not $((frames * 4))" >&2; exit 1; }
echo "input: $frames frames ($((frames / real_time_rate)) s of signal), made in $((made_ns / 1000000)) ms"
# Read once so that every timed run finds the input in the page cache.
cat "$input" >/dev/null

# The cascade alone, in input frames per second, real and mixed at decimation 96.
"$bench/cascade_bench" --benchmark_filter='^BM_Cascade/decimation:96/' --benchmark_format=csv \
    >"$work/cascade.csv" 2>"$work/cascade.log" || { echo "cascade_bench failed: $(cat "$work/cascade.log")" >&2; exit 1; }
cascade_rate() {
    awk -F, -v name="\"BM_Cascade/decimation:96/complex:$1\"" '$1 == name { print $7 }' "$work/cascade.csv"
}
cascade_real=$(cascade_rate 0)
cascade_complex=$(cascade_rate 1)
[ -n "$cascade_real" ] && [ -n "$cascade_complex" ] || { echo "no cascade rates in $work/cascade.csv" >&2; exit 1; }
printf "cascade alone at 96: %.0f frames/s real, %.0f frames/s complex\n" "$cascade_real" "$cascade_complex"

# run_case LABEL CASCADE_RATE OPTIONS...: the fastest of $repeats replays with OPTIONS, and its
# ratio to CASCADE_RATE (none when 0).
run_case() {
    label=$1
    reference=$2
    shift 2
    best_ns=0
    run=0
    while [ $run -lt "$repeats" ]; do
        start=$(now_ns)
        "$tools/replay" "$@" --format 2 --output "$output" "$input" 2>"$work/replay.log" ||
            { echo "replay failed: $(cat "$work/replay.log")" >&2; exit 1; }
        elapsed_ns=$(($(now_ns) - start))
        if [ $best_ns -eq 0 ] || [ $elapsed_ns -lt $best_ns ]; then best_ns=$elapsed_ns; fi
        run=$((run + 1))
    done
    samples=$(sed -n 's/.* samples \([0-9]*\) .*/\1/p' "$work/replay.log")
    [ "${samples:-0}" -gt 0 ] || { echo "replay wrote no samples: $(cat "$work/replay.log")" >&2; exit 1; }
    awk -v label="$label" -v frames="$frames" -v ns="$best_ns" -v rt="$real_time_rate" -v samples="$samples" \
        -v bytes="$(wc -c <"$output")" -v reference="$reference" 'BEGIN {
        rate = frames / (ns / 1e9)
        printf "%-18s %8.1f ms  %12.0f frames/s  %9.0f x real time  (%d samples, %d bytes out)",
            label, ns / 1e6, rate, rate / rt, samples, bytes
        if (reference > 0) printf "  %.2f of the cascade alone", rate / reference
        printf "\n"
    }'
}

run_case "decimation 1" 0 --dec 1
run_case "decimation 96" "$cascade_real" --dec 96
run_case "complex 96" "$cascade_complex" --dec 96 --fc 500
