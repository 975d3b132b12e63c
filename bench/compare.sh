#!/usr/bin/env bash
# Counts DIR with bytetally-bench, du -sb and the GNU find reference in the
# same run, prints the time ratio against du, and fails when Bytetally's
# total differs from the reference (every non-folder once by device and
# inode, on DIR's own volume, links not followed).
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

now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

du -sb "$dir" >/dev/null 2>&1 || true
"$bench" "$dir" >/dev/null 2>&1

du_best=""
bench_best=""
bench_line=""
for _ in $(seq "$rounds"); do
    start=$(now)
    du -sb "$dir" >/dev/null 2>&1 || true
    du_best=$(best "$du_best" "$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')")

    line=$("$bench" "$dir" 2>/dev/null)
    wall=$(sed -E 's/.* wall=([0-9.]+).*/\1/' <<<"$line")
    if [ -z "$bench_best" ] || awk -v w="$wall" -v b="$bench_best" 'BEGIN { exit !(w < b) }'; then
        bench_best=$wall
        bench_line=$line
    fi
done

reference=$(find -P "$dir" -xdev ! -type d -printf '%D %i %s\n' 2>/dev/null | sort -u |
    awk '{ sum += $3 } END { printf "%.0f\n", sum }')
total=$(sed -E 's/^total=([0-9]+).*/\1/' <<<"$bench_line")

echo "bytetally: $bench_line"
echo "du -sb:    ${du_best}s"
echo "reference: total=$reference"
awk -v b="$bench_best" -v d="$du_best" 'BEGIN { printf "ratio bytetally/du: %.2f\n", b / d }'
if [ "$total" != "$reference" ]; then
    echo "FAIL: Bytetally counted $total bytes, the reference $reference" >&2
    exit 1
fi
