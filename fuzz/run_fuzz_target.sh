#!/bin/sh
# run_fuzz_target.sh FUZZER WORK_CORPUS SEED_CORPUS [libFuzzer options...]
# Runs one fuzz target over its seeds, growing the working corpus, with its chatter in a log
# beside the corpus; prints a one-line summary, or the log's end and the finding's file.
set -u
fuzzer=$1 work=$2 seeds=$3
shift 3
name=$(basename "$fuzzer")
log="$work.log"

"$fuzzer" "$@" "$work" "$seeds" >"$log" 2>&1
status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
units=$(find "$work" -type f | wc -l)
if [ "$status" -eq 0 ]; then
    echo "$name: ${executions:-?} executions in ${seconds:-?} s, working corpus $units inputs, no finding"
    exit 0
fi
echo "$name: FINDING (exit $status) after ${executions:-?} executions; end of $log:"
tail -n 40 "$log"
exit 1
