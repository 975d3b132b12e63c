#!/usr/bin/env bash
# How much a processor-bound job on every core slows down while Bytetally
# counts DIR pass after pass (bytetally-bench --passes, without checks).
#
#   bench/priority.sh DIR [SECONDS]
#
# The job: one sha256sum of zeros per core, sized to take about SECONDS
# (default 10) alone. It is timed alone, then while the bench counts DIR in a
# loop, in three ways:
#
#   - unchanged: the later passes of an unchanged tree (what a watcher does
#     most of its life);
#   - changed: 1,000 files changed before every pass;
#   - full: a full walk every pass, as with BYTETALLY_INCREMENTAL=0.
#
# The job starts once the bench is past its first pass and, when it tracks,
# its tree is built: it meets the loop of later passes. For each way, the
# job's time, its ratio to the time alone, the passes the bench finished and
# the processor time it took meanwhile. The job is timed alone again at the
# end; the ratios are to the faster of the two.
set -euo pipefail
dir=${1:?usage: bench/priority.sh DIR [SECONDS]}
seconds=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BYTETALLY_BENCH:-$here/build/bytetally-bench}
cores=$(nproc)

now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }'; }
# Processor seconds a process has taken so far, all its threads.
cpu_of() {
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' \
        "/proc/$1/stat"
}

# How many bytes one sha256sum hashes in SECONDS.
start=$(now)
head -c $((256 * 1024 * 1024)) /dev/zero | sha256sum >/dev/null
bytes=$(awk -v took="$(since "$start")" -v s="$seconds" \
    'BEGIN { printf "%.0f", 256 * 1024 * 1024 * s / took }')

job() {
    local start pids=()
    start=$(now)
    for _ in $(seq "$cores"); do
        (head -c "$bytes" /dev/zero | sha256sum >/dev/null) &
        pids+=($!)
    done
    wait "${pids[@]}"
    since "$start"
}

alone_before=$(job)
echo "job: $cores x sha256sum of $bytes bytes of zeros"
echo "alone:            ${alone_before}s"

log=$(mktemp)
bench_pid=""
stop_bench() {
    if [ -n "$bench_pid" ]; then
        kill "$bench_pid" 2>/dev/null || true
        wait "$bench_pid" 2>/dev/null || true
        bench_pid=""
    fi
}
trap 'stop_bench; rm -f "$log"' EXIT

declare -A took=() passes=() cpu=()
for way in unchanged changed full; do
    case $way in
    unchanged) options=() ;;
    changed) options=(--change 1000) ;;
    full) options=(--full) ;;
    esac
    : >"$log"
    "$bench" --passes 1000000 --no-check "${options[@]}" "$dir" >"$log" 2>/dev/null &
    bench_pid=$!
    # Past the first pass (and the build of the tracker's tree).
    ready='^build='
    [ "$way" = full ] && ready='^pass=1 '
    until grep -q "$ready" "$log"; do
        kill -0 "$bench_pid" 2>/dev/null || { echo "the bench ended early" >&2; exit 1; }
        sleep 0.1
    done
    passes_before=$(grep -c '^pass=' "$log" || true)
    cpu_before=$(cpu_of "$bench_pid")
    took[$way]=$(job)
    cpu[$way]=$(awk -v a="$cpu_before" -v b="$(cpu_of "$bench_pid")" 'BEGIN { printf "%.2f", b - a }')
    passes[$way]=$(($(grep -c '^pass=' "$log" || true) - passes_before))
    if [ "$way" = changed ]; then
        sed -nE '/^pass=2 /s/.*(changed_files=[0-9]+ changed_folders=[0-9]+).*/  (\1 before each pass)/p' "$log"
    fi
    stop_bench
    # What the bench leaves of its changes, should it be stopped mid-round.
    find "$dir" -xdev -name 'bytetally-bench-new-*' -prune -exec rm -rf {} + 2>/dev/null || true
    printf 'while %-9s %ss, %s passes, bench cpu %ss\n' "$way:" "${took[$way]}" "${passes[$way]}" \
        "${cpu[$way]}"
done

alone_after=$(job)
echo "alone again:      ${alone_after}s"
alone=$(awk -v a="$alone_before" -v b="$alone_after" 'BEGIN { print (a < b) ? a : b }')
for way in unchanged changed full; do
    awk -v t="${took[$way]}" -v a="$alone" -v w="$way" 'BEGIN {
        r = t / a
        printf "ratio %-9s %.3f (%+.1f%%; target at most +10%%: %s)\n", w ":", r, (r - 1) * 100,
            (r <= 1.10) ? "met" : "NOT met" }'
done
