#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Counts DIR pass after pass as the program does (bytetally-bench --passes),
# once with the tree left alone and once with K files changed before every
# pass after the first, and sets the figures against du -sb of the same tree
# in the same run:
#
#   - the first pass (a full walk) and the unchanged and changed later passes
#     (median and slowest of passes 2..N), as ratios of du's time;
#   - the window's longest stand-still in any pass;
#   - what the tracker's tree of DIR holds in memory over the idle process
#     (resident, and heap in use).
#
#   bench/passes.sh DIR [N] [K] [BENCH OPTION...]
#
# N passes (default 5), K files changed (default 1000, about ten a folder);
# the options after them go to bytetally-bench (--budget, --full, ...).
# du's time is the best of 3 runs after one warm-up. Fails when a pass's total
# differs from a full walk of the tree as it was then.
set -euo pipefail
dir=${1:?usage: bench/passes.sh DIR [N] [K] [BENCH OPTION...]}
passes=${2:-5}
changes=${3:-1000}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BYTETALLY_BENCH:-$here/build/bytetally-bench}

now() { date +%s.%N; }
field() { sed -nE "s/.* $1=([^ ]+).*/\1/p" <<<"$2"; }

du -sb "$dir" >/dev/null 2>&1 || true
du_best=""
for _ in 1 2 3; do
    start=$(now)
    du -sb "$dir" >/dev/null 2>&1 || true
    took=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')
    du_best=$(awk -v a="$du_best" -v b="$took" 'BEGIN { print (a == "" || b < a) ? b : a }')
done

status=0
unchanged=$("$bench" --passes "$passes" "$@" "$dir" 2>/dev/null) || status=1
changed=$("$bench" --passes "$passes" --change "$changes" "$@" "$dir" 2>/dev/null) || status=1

echo "du -sb: ${du_best}s (best of 3)"
echo "--- bytetally-bench --passes $passes $* $dir"
echo "$unchanged"
echo "--- bytetally-bench --passes $passes --change $changes $* $dir"
echo "$changed"
echo "---"
both=$(printf '%s\n%s\n' "$unchanged" "$changed")

# Prints "median max" of the wall times of passes 2..N of a run.
later_walls() {
    grep '^pass=' <<<"$1" | grep -v '^pass=1 ' | sed -E 's/.* wall=([0-9.]+).*/\1/' | sort -g |
        awk '{ w[NR] = $1 } END {
            if (NR == 0) { print "- -"; exit }
            m = (NR % 2) ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2
            print m, w[NR] }'
}
ratio() { awk -v b="$1" -v d="$du_best" 'BEGIN { printf "%.4f", b / d }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }

# The faster of the two runs' first passes, as du's best run is taken.
first_wall=$(grep '^pass=1 ' <<<"$both" | sed -E 's/.* wall=([0-9.]+).*/\1/' | sort -g | head -1)
read -r same_median same_max <<<"$(later_walls "$unchanged")"
read -r changed_median changed_max <<<"$(later_walls "$changed")"
gaps() { sed -E 's/.* max_gap_ms=([0-9.]+).*/\1/' | sort -g | tail -1; }
first_gap=$(grep '^pass=1 ' <<<"$both" | gaps)
later_gap=$(grep '^pass=' <<<"$both" | grep -v '^pass=1 ' | gaps)
build=$(grep '^build=' <<<"$unchanged" || true)
tracking=$(field tracking_mib "$build")
heap=$(field heap_mib "$build")
full_passes=$(grep '^pass=' <<<"$both" | grep -v '^pass=1 ' |
    grep -c ' mode=full' || true)
changed_in=$(grep '^pass=2 ' <<<"$changed" || true)

printf 'first pass:        %ss  ratio %s  (target 0.5: %s)\n' "$first_wall" \
    "$(ratio "$first_wall")" "$(verdict "$(ratio "$first_wall")" 0.5)"
printf 'unchanged passes:  median %ss ratio %s (target 0.01: %s), slowest %ss ratio %s (%s)\n' \
    "$same_median" "$(ratio "$same_median")" "$(verdict "$(ratio "$same_median")" 0.01)" \
    "$same_max" "$(ratio "$same_max")" "$(verdict "$(ratio "$same_max")" 0.01)"
printf 'changed passes:    median %ss ratio %s (target 0.05: %s), slowest %ss ratio %s (%s)\n' \
    "$changed_median" "$(ratio "$changed_median")" "$(verdict "$(ratio "$changed_median")" 0.05)" \
    "$changed_max" "$(ratio "$changed_max")" "$(verdict "$(ratio "$changed_max")" 0.05)"
printf '                   (%s files in %s folders before each pass)\n' \
    "$(field changed_files "$changed_in")" "$(field changed_folders "$changed_in")"
printf 'longest stand-still: first pass %s ms (target 20: %s), later passes %s ms (%s)\n' \
    "$first_gap" "$(verdict "$first_gap" 20)" "$later_gap" "$(verdict "$later_gap" 20)"
printf 'tracking memory:   %s MiB resident over idle, %s MiB heap  (target 40: %s)\n' \
    "$tracking" "$heap" "$(verdict "$tracking" 40)"
printf 'later passes that walked in full: %s\n' "$full_passes"
if [ "$status" != 0 ] || grep -q 'check=FAILED' <<<"$both"; then
    echo "FAIL: a pass's total differs from a full walk's" >&2
    exit 1
fi
echo "checks: all ok"
