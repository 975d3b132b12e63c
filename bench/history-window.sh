#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The History window on a large history (bytetally-history-window-bench): a
# watch of ROWS rows (default 10,000,000) seeded into a temporary folder,
# then the window opened on it with the range "Everything" and one pass
# recorded. The aims: the plot shown within 1000 ms, the window never still
# for more than 20 ms, at most 100 MB of memory at the peak.
#
#   bench/history-window.sh [ROWS]
#
# Exits 1 when an aim is missed.
set -euo pipefail
rows=${1:-10000000}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BYTETALLY_HISTORY_WINDOW_BENCH:-$here/build/bytetally-history-window-bench}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
field() { sed -nE "s/.*(^| )$1=([^ ]+).*/\2/p" <<<"$2"; }

"$bench" --seed --rows "$rows" "$work"
line=$("$bench" "$work" 2>/dev/null)
echo "$line"
first=$(field first_plot_ms "$line")
open=$(field open_stall_ms "$line")
pass=$(field pass_stall_ms "$line")
peak=$(field peak_rss_mb "$line")
echo "first plot ${first} ms (aim: at most 1000); longest stand-still ${open} ms opening," \
    "${pass} ms on a pass (aim: at most 20); peak memory ${peak} MB (aim: at most 100)"
status=0
[ "$first" -le 1000 ] || status=1
[ "$open" -le 20 ] || status=1
[ "$pass" -le 20 ] || status=1
awk -v m="$peak" 'BEGIN { exit !(m <= 100) }' || status=1
exit $status
