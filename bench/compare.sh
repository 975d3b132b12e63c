#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Counts DIR with bytetally-bench (the one-thread walk and the parallel
# read-ahead), du -sb and the GNU find reference in the same run, prints each
# enumeration's time against du's, and fails when a total differs from the
# reference (every non-folder once by device and inode, on DIR's own volume,
# links not followed).
#
#   bench/compare.sh DIR [ROUNDS]
#
# Each timing is the best of ROUNDS (default 3) runs after one warm-up run,
# du and Bytetally taking turns.
set -euo pipefail
dir=${1:?usage: bench/compare.sh DIR [ROUNDS]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BYTETALLY_BENCH:-$here/build/bytetally-bench}
source "$here/bench/reference-total.sh"

now() { date +%s.%N; }
wall_of() { sed -E 's/.* wall=([0-9.]+).*/\1/' <<<"$1"; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "" || b < a) }'; }

du -sb "$dir" >/dev/null 2>&1 || true
"$bench" "$dir" >/dev/null 2>&1

du_best=""
declare -A best_line=()
for _ in $(seq "$rounds"); do
    start=$(now)
    du -sb "$dir" >/dev/null 2>&1 || true
    took=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')
    faster "$du_best" "$took" && du_best=$took

    while read -r line; do
        kind=$(sed -E 's/.* enum=([a-z]+).*/\1/' <<<"$line")
        if faster "$(wall_of "${best_line[$kind]:-wall=}")" "$(wall_of "$line")"; then
            best_line[$kind]=$line
        fi
    done < <("$bench" "$dir" 2>/dev/null)
done

reference=$(reference_total "$dir")
echo "du -sb:    ${du_best}s"
echo "reference: total=$reference"
status=0
for kind in single parallel; do
    line=${best_line[$kind]}
    echo "bytetally: $line"
    awk -v b="$(wall_of "$line")" -v d="$du_best" -v k="$kind" \
        'BEGIN { printf "ratio %s/du: %.2f\n", k, b / d }'
    total=$(sed -E 's/^total=([0-9]+).*/\1/' <<<"$line")
    if [ "$total" != "$reference" ]; then
        echo "FAIL: the $kind enumeration counted $total bytes, the reference $reference" >&2
        status=1
    fi
done
exit $status
