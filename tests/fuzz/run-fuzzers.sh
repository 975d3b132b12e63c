#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers, every report fatal) and runs them side by side for SECONDS each
# (default 60), starting from the seeds in tests/fuzz/corpus. An input that
# breaks a target is saved in tests/fuzz/regressions/<target>/, which ./test
# replays. Exits non-zero, printing the report, when any target crashed,
# leaked, broke a property or drew a sanitizer report.
#
#   tests/fuzz/run-fuzzers.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
source scripts/setup.sh
ensure_packages $BYTETALLY_PACKAGES clang libclang-rt-14-dev
cmake -S . -B build-fuzz -DBYTETALLY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" >/dev/null

targets=(settings roundtrip description watch_options)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
declare -A pids
for target in "${targets[@]}"; do
    corpus=$here/build-fuzz/corpus-$target
    mkdir -p "$corpus" "$here/tests/fuzz/regressions/$target"
    build-fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$here/tests/fuzz/regressions/$target/" \
        "$corpus" "$here/tests/fuzz/corpus/$target" >"build-fuzz/fuzz_$target.log" 2>&1 &
    pids[$target]=$!
done

# What a sanitizer, libFuzzer or the harness prints when something is wrong.
report='ERROR|WARNING: [A-Za-z]*Sanitizer|runtime error:|SUMMARY:|property broken|deadly signal|Test unit written'
status=0
for target in "${targets[@]}"; do
    log=build-fuzz/fuzz_$target.log
    code=0
    wait "${pids[$target]}" || code=$?
    echo "== fuzz_$target, $seconds s, exit $code"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
    if [ "$code" -ne 0 ] || grep -qE "$report" "$log"; then
        status=1
        echo "FAIL: fuzz_$target; its report ($log):"
        # From the first line that reports something to the end of the log.
        first=$(grep -nE "$report" "$log" | head -n 1 | cut -d: -f1)
        tail -n +"${first:-1}" "$log" | head -n 200
    fi
done
if [ "$status" -ne 0 ]; then
    echo "fuzzing found a fault: see above; the inputs are in tests/fuzz/regressions/" >&2
fi
exit $status
