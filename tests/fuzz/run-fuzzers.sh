#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs both side by side for SECONDS each (default 60),
# starting from the seeds in tests/fuzz/corpus. An input that breaks a target
# is saved in tests/fuzz/regressions/<target>/, which ./test replays.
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

export QT_QPA_PLATFORM=offscreen
status=0
for target in settings description; do
    corpus=$here/build-fuzz/corpus-$target
    mkdir -p "$corpus"
    build-fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$here/tests/fuzz/regressions/$target/" \
        "$corpus" "$here/tests/fuzz/corpus/$target" >"build-fuzz/fuzz_$target.log" 2>&1 &
done
for job in $(jobs -p); do
    wait "$job" || status=1
done
for target in settings description; do
    echo "== fuzz_$target, $seconds s"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
        "build-fuzz/fuzz_$target.log" || true
    grep -E '^#[0-9]+ +DONE' "build-fuzz/fuzz_$target.log" | tail -n 1 || true
    grep -E 'ERROR|property broken|Test unit written' "build-fuzz/fuzz_$target.log" || true
done
exit $status
