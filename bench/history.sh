#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The history store's figures, with a simulated clock (bytetally-history-bench):
#
#   - 10 watches counted every 60 seconds for a year, as real folders change:
#     the size of the file at the end (the aim: at most 10 MB);
#   - 100 watches that all change in every pass, for 32 days so that the
#     thinning runs in every pass of the last two: the time of one pass's
#     write transaction on the writer thread, median and slowest (the aim:
#     at most 2 ms), and the log checkpoints done after commits. These
#     passes come every 5 minutes, so that the run takes about a minute: a
#     pass's write touches the same pages (the last of each watch's rows, and
#     the rows that crossed 30 days) whatever the interval.
#
#   bench/history.sh [DAYS]
#
# DAYS (default 365) shortens the first run. Exits 1 when an aim is missed.
set -euo pipefail
days=${1:-365}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BYTETALLY_HISTORY_BENCH:-$here/build/bytetally-history-bench}
field() { sed -nE "s/.*(^| )$1=([^ ]+).*/\2/p" <<<"$2"; }

year=$("$bench" --watches 10 --days "$days")
echo "$year"
many=$("$bench" --watches 100 --days 32 --interval 300 --all-change)
echo "$many"

bytes=$(field file_bytes "$year")
median=$(field write_median_us "$many")
slowest=$(field write_max_us "$many")
echo "file: $bytes bytes after $days days of 10 watches (aim: at most 10000000)"
echo "a pass's write for 100 watches: median ${median} us, slowest ${slowest} us (aim: at most 2000)"
status=0
[ "$bytes" -le 10000000 ] || status=1
awk -v m="$median" 'BEGIN { exit !(m <= 2000) }' || status=1
exit $status
