#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the count with no window (`bytetally --count`, the whole process)
# against du on the same tree, warm cache, best of ROUNDS; and the count with
# the Prometheus file and its du-compatible figure against du -s -B1 -x.
# Checks that both give du's figures and that the plain count takes less time
# than `du -sb`. Makes a 500,000-entry tree in DIR first when DIR is missing.
#
#   bench/headless.sh BYTETALLY DIR [ROUNDS]
set -euo pipefail
program=${1:?usage: bench/headless.sh BYTETALLY DIR [ROUNDS]}
dir=${2:?usage: bench/headless.sh BYTETALLY DIR [ROUNDS]}
rounds=${3:-5}
here=$(dirname "$0")
[ -d "$dir" ] || "$here/make-tree.sh" "$dir"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

source "$(dirname "$0")/best-time.sh"

du -sb "$dir" >/dev/null # warm the cache
count=$(best "$rounds" "$out" env -u DISPLAY "$program" --count "$dir")
du_sb=$(best "$rounds" "$out" du -sb "$dir")
compat=$(best "$rounds" "$out" env -u DISPLAY "$program" --count "$dir" --prometheus "$out/b.prom" --prometheus-compat)
du_x=$(best "$rounds" "$out" du -s -B1 -x "$dir")

bytes=$(env -u DISPLAY "$program" --count --json "$dir" | sed -E 's/.*"bytes":([0-9]+).*/\1/')
env -u DISPLAY "$program" --count "$dir" --prometheus "$out/b.prom" --prometheus-compat >/dev/null
allocated=$(sed -n 's/^node_directory_size_bytes{.*} //p' "$out/b.prom")
reference=$(find -P "$dir" -xdev ! -type d -printf '%D %i %s\n' | sort -u | awk '{ s += $3 } END { printf "%.0f\n", s }')
du_allocated=$(du -s -B1 -x "$dir" | cut -f1)

echo "tree: $dir, best of $rounds"
echo "bytetally --count:                       ${count} s   (du -sb: ${du_sb} s)"
echo "bytetally --count --prometheus-compat:   ${compat} s   (du -s -B1 -x: ${du_x} s)"
echo "bytes: $bytes (find: $reference); allocated: $allocated (du: $du_allocated)"
[ "$bytes" = "$reference" ] || { echo "FAIL: the count differs from find's figure" >&2; exit 1; }
[ "$allocated" = "$du_allocated" ] || { echo "FAIL: the allocated size differs from du's" >&2; exit 1; }
awk -v a="$count" -v b="$du_sb" 'BEGIN { exit !(a < b) }' ||
    { echo "FAIL: --count took longer than du -sb" >&2; exit 1; }
