#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How much a processor-bound job on every core slows down while Bytetally
# counts DIR pass after pass (bytetally-bench --passes, without checks).
#
#   bench/priority.sh DIR [SECONDS]
#
# The job: one sha256sum per core of a file of zeros read again and again
# from the page cache, sized to take about SECONDS (default 10) alone. It is timed alone, then while the bench counts DIR in a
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
# the processor time it took meanwhile (all threads, and the window thread,
# which keeps its normal priority). The job is timed alone again at the
# end; the ratios are to the faster of the two. Each timing also tells the
# processor time the rest of the machine took meanwhile: on a shared machine,
# a figure of more than a few tenths of a second means the timing is not to
# be trusted.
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
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.2f", ns / 1e9 }'
}
# Processor seconds of a process's first thread: the window's.
window_cpu_of() { awk '{ printf "%.2f", $1 / 1e9 }' /proc/"$1"/task/"$1"/schedstat 2>/dev/null; }
# Processor seconds the whole machine has been busy so far (all cores).
busy() {
    awk -v hz="$(getconf CLK_TCK)" '/^cpu / { printf "%.2f", ($2 + $3 + $4 + $7 + $8) / hz }' /proc/stat
}
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }

work=$(mktemp -d)
bench_pid=""
stop_bench() {
    if [ -n "$bench_pid" ]; then
        kill "$bench_pid" 2>/dev/null || true
        wait "$bench_pid" 2>/dev/null || true
        bench_pid=""
    fi
}
trap 'stop_bench; rm -rf "$work"' EXIT

# The job hashes a file that stays in the page cache, so that each process
# keeps one core busy and nothing else (a pipe from head would need a third).
head -c $((64 * 1024 * 1024)) /dev/zero >"$work/zeros"
sha256sum "$work/zeros" >/dev/null
start=$(now)
sha256sum "$work/zeros" "$work/zeros" "$work/zeros" "$work/zeros" >/dev/null
rounds=$(awk -v took="$(since "$start")" -v s="$seconds" 'BEGIN { r = int(4 * s / took + 0.5); print (r < 1) ? 1 : r }')
files=()
for _ in $(seq "$rounds"); do files+=("$work/zeros"); done

# Runs the job; prints its wall time and the processor time the rest of the
# machine took meanwhile, besides the job and the process $1 (if any): more
# than a few tenths of a second means someone else's work got in the way.
job() {
    local busy_before bench_before timing others
    busy_before=$(busy)
    bench_before=$([ -n "${1:-}" ] && cpu_of "$1" || echo 0)
    # Wall, user and system seconds of the job's processes.
    timing=$({ TIMEFORMAT='%R %U %S'; time {
        for _ in $(seq "$cores"); do sha256sum "${files[@]}" >/dev/null & done
        wait
    }; } 2>&1)
    read -r took user system <<<"$timing"
    others=$(minus "$(minus "$(busy)" "$busy_before")" "$(minus "$user" "-$system")")
    [ -n "${1:-}" ] && others=$(minus "$others" "$(minus "$(cpu_of "$1")" "$bench_before")")
    echo "$took $others"
}

read -r alone_before others <<<"$(job)"
echo "job: $cores x sha256sum of $rounds x 64 MiB of zeros (page cache)"
echo "alone:            ${alone_before}s  (others took ${others}s meanwhile)"

log=$work/bench.log
declare -A took=() passes=() cpu=() window=()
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
    window_before=$(window_cpu_of "$bench_pid")
    read -r took[$way] others <<<"$(job "$bench_pid")"
    cpu[$way]=$(minus "$(cpu_of "$bench_pid")" "$cpu_before")
    window[$way]=$(minus "$(window_cpu_of "$bench_pid")" "$window_before")
    passes[$way]=$(($(grep -c '^pass=' "$log" || true) - passes_before))
    if [ "$way" = changed ]; then
        # The rounds of changes run on the window thread: the user's work in
        # this test, not the program's.
        rounds_cpu=$(grep '^pass=' "$log" | tail -n +"$((passes_before + 1))" |
            sed -E 's/.* change_cpu=([0-9.]+).*/\1/' | awk '{ s += $1 } END { printf "%.2f", s }')
        sed -nE '/^pass=2 /s/.*(changed_files=[0-9]+ changed_folders=[0-9]+).*/  (\1 before each pass)/p' "$log"
        echo "  (the rounds of changes took ${rounds_cpu}s of the window thread's time)"
    fi
    stop_bench
    # What the bench leaves of its changes, should it be stopped mid-round.
    find "$dir" -xdev -name 'bytetally-bench-new-*' -prune -exec rm -rf {} + 2>/dev/null || true
    printf 'while %-9s %ss, %s passes, bench cpu %ss (window thread %ss)  (others took %ss)\n' \
        "$way:" "${took[$way]}" "${passes[$way]}" "${cpu[$way]}" "${window[$way]}" "$others"
done

read -r alone_after others <<<"$(job)"
echo "alone again:      ${alone_after}s  (others took ${others}s meanwhile)"
alone=$(awk -v a="$alone_before" -v b="$alone_after" 'BEGIN { print (a < b) ? a : b }')
for way in unchanged changed full; do
    awk -v t="${took[$way]}" -v a="$alone" -v w="$way" 'BEGIN {
        r = t / a
        printf "ratio %-9s %.3f (%+.1f%%; target at most +10%%: %s)\n", w ":", r, (r - 1) * 100,
            (r <= 1.10) ? "met" : "NOT met" }'
done
