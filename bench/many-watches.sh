#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A list of many small watches (two files and a folder holding one more
# each), counted with no window and in the window:
#
#   - `bytetally --count` of the list, with the read-ahead and with the
#     one-thread walk (BYTETALLY_ENUMERATION=single), best of ROUNDS, warm
#     cache; the two must print the same;
#   - the window (offscreen) until it has counted every watch and the change
#     tracker has built their trees: how long that took and the processor
#     time it took, and its resident memory at the peak and after, less the
#     same window's with an empty list, per watch;
#   - how long the window takes to count them all with each enumeration,
#     walking every pass in full (BYTETALLY_INCREMENTAL=0), from its start to
#     the moment it falls idle.
#
#   bench/many-watches.sh BYTETALLY [N] [DIR] [ROUNDS]
#
# N watches (default 10000) are made in DIR/N (default a temporary folder)
# unless they are there, with the list DIR/N.ini. The window's idleness is
# read from its processor time, which stands still for IDLE_SECONDS (default
# 3) once it is done; the time reported is that of its last tick.
set -euo pipefail
program=${1:?usage: bench/many-watches.sh BYTETALLY [N] [DIR] [ROUNDS]}
count=${2:-10000}
work=${3:-}
rounds=${4:-3}
idle_seconds=${IDLE_SECONDS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[ -n "$work" ] || work=$out
mkdir -p "$work"
watches=$work/$count
list=$work/$count.ini
empty=$out/empty.ini

header() { printf '100\r\n100\r\n600\r\n400\r\n200\r\n60\r\n0\r\n0\r\n0\r\n0\r\n'; }

if [ ! -f "$watches/w$count/sub/c" ] || [ ! -f "$list" ]; then
    mkdir -p "$watches"
    for ((i = 1; i <= count; i++)); do echo "$watches/w$i/sub"; done | xargs -d '\n' mkdir -p
    for ((i = 1; i <= count; i++)); do
        printf a >"$watches/w$i/a"
        printf bb >"$watches/w$i/b"
        printf ccc >"$watches/w$i/sub/c"
    done
    {
        header
        for ((i = 1; i <= count; i++)); do printf '"%s","w%d",""\r\n' "$watches/w$i" "$i"; done
    } >"$list"
fi
header >"$empty"

source "$(dirname "$0")/best-time.sh"

ticks_per_second=$(getconf CLK_TCK)
now() { date +%s.%N; }

# Runs the window on the list LIST (with the environment after it) until it
# falls idle; prints "seconds-to-idle processor-seconds peak-KiB resident-KiB".
window() {
    local list=$1
    shift
    env "$@" QT_QPA_PLATFORM=offscreen "$program" --settings "$list" >/dev/null 2>&1 &
    local pid=$! start last_change cpu last_cpu="" t
    start=$(now)
    last_change=$start
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
        cpu=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || break
        t=$(now)
        if [ "$cpu" != "$last_cpu" ]; then
            last_cpu=$cpu
            last_change=$t
        elif awk -v a="$t" -v b="$last_change" -v s="$idle_seconds" 'BEGIN { exit !(a - b >= s) }'; then
            break
        fi
        if awk -v a="$t" -v b="$start" 'BEGIN { exit !(a - b > 1800) }'; then
            echo "FAIL: the window did not fall idle within 30 minutes" >&2
            break
        fi
    done
    local peak rss
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    # The last tick is when it last worked, within one tick.
    awk -v a="$last_change" -v b="$start" -v c="$last_cpu" -v p="$peak" -v r="$rss" \
        -v tick="$ticks_per_second" 'BEGIN { printf "%.2f %.2f %d %d\n", a - b - 1 / tick, c / tick, p, r }'
}

per_watch() { awk -v a="$1" -v b="$2" -v n="$count" 'BEGIN { printf "%.2f", (a - b) / n }'; }

du -sb "$watches" >/dev/null
status=0
env BYTETALLY_ENUMERATION=parallel "$program" --count --settings "$list" >"$out/parallel.txt" 2>&1 || true
env BYTETALLY_ENUMERATION=single "$program" --count --settings "$list" >"$out/single.txt" 2>&1 || true
if ! cmp -s "$out/parallel.txt" "$out/single.txt"; then
    echo "FAIL: --count gives other figures with the read-ahead than with one thread" >&2
    status=1
fi
parallel=$(best "$rounds" "$out" env BYTETALLY_ENUMERATION=parallel "$program" --count --settings "$list")
single=$(best "$rounds" "$out" env BYTETALLY_ENUMERATION=single "$program" --count --settings "$list")

read -r _ _ base_peak base_rss < <(window "$empty")
read -r tracked tracked_cpu peak rss < <(window "$list")
read -r window_parallel _ _ _ < <(window "$list" BYTETALLY_INCREMENTAL=0 BYTETALLY_ENUMERATION=parallel)
read -r window_single _ _ _ < <(window "$list" BYTETALLY_INCREMENTAL=0 BYTETALLY_ENUMERATION=single)

echo "$count small watches in $watches, $(nproc) cores"
echo "--count, best of $rounds:   read-ahead ${parallel} s   one thread ${single} s"
echo "window, counted and tracked: ${tracked} s, ${tracked_cpu} s of processor"
echo "   memory:                   peak ${peak} KiB, resident ${rss} KiB (empty list: ${base_peak} and ${base_rss} KiB)"
echo "   per watch:                peak $(per_watch "$peak" "$base_peak") KiB, resident $(per_watch "$rss" "$base_rss") KiB"
echo "window, one pass in full:    read-ahead ${window_parallel} s   one thread ${window_single} s"
exit $status
