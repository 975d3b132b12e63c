#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What `bytetally --count DIR` costs as a whole process beyond its walk: the
# program's start, its set-up and its end. Runs it and the bench's parallel
# walk of the same tree in turns (count, walk, count, walk ...), warm cache,
# and prints the median wall time of each and their ratio. The count's time
# is taken around the process by this shell (its fork and exec included),
# the walk's is the bench's own wall= figure. With CPUS both run under
# taskset -c CPUS.
#
#   bench/count-overhead.sh BUILD-DIR DIR [RUNS [CPUS]]
set -euo pipefail
usage="usage: bench/count-overhead.sh BUILD-DIR DIR [RUNS [CPUS]]"
build=${1:?$usage}
dir=${2:?$usage}
runs=${3:-15}
cpus=${4:-}
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
[ -d "$dir" ] || { echo "no folder $dir" >&2; exit 2; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

unset DISPLAY WAYLAND_DISPLAY
counts=()
walks=()
"${pin[@]}" "$build/bytetally" --count "$dir" >/dev/null # warm the cache
for _ in $(seq "$runs"); do
    # The shell's own clock: no process of its own around the count.
    start=$EPOCHREALTIME
    "${pin[@]}" "$build/bytetally" --count "$dir" >/dev/null
    end=$EPOCHREALTIME
    counts+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    walks+=("$("${pin[@]}" "$build/bytetally-bench" --parallel "$dir" 2>/dev/null |
        sed -n 's/.* wall=\([0-9.]*\) .*/\1/p')")
done
count=$(printf '%s\n' "${counts[@]}" | median)
walk=$(printf '%s\n' "${walks[@]}" | median)
echo "tree: $dir, $runs runs each, processors: ${cpus:-all} ($(nproc) usable), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "bytetally --count, whole process: $count s"
echo "the bench's parallel walk:        $walk s"
awk -v a="$count" -v b="$walk" 'BEGIN { printf "ratio: %.3f\n", a / b }'
