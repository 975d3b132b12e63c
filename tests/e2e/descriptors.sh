#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real X window with more watches than it may open
# files, as a user with the usual limit of 1,024 starts it.
#
#   tests/e2e/descriptors.sh PATH-TO-BYTETALLY
#
# First, started with a soft limit of 64 under a higher hard one, the
# program must have raised its soft limit to the hard one. Then, with both
# limits at 1,024 (nothing to raise), it watches 1,500 folders, each with a
# file and a subfolder holding another, with history on: passes every two
# seconds must bring every watch's right total into the history, first
# from full walks and then from the change tracker, while the descriptors
# it holds stay few, whatever the number of watches.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

watches=1500
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    stop_xsession
    rm -rf "$work"
}
trap cleanup EXIT

start_xsession

# Ten header lines, the interval two seconds, then one line per watch.
{
    printf '40\r\n30\r\n500\r\n300\r\n200\r\n2\r\n0\r\n0\r\n0\r\n0\r\n'
    for i in $(seq 0 $((watches - 1))); do
        printf '"%s/tree/w%d","w%d",""\r\n' "$work" "$i" "$i"
    done
} >"$work/Bytetall.ini"
for i in $(seq 0 $((watches - 1))); do
    mkdir -p "$work/tree/w$i/sub"
    head -c 100 /dev/zero >"$work/tree/w$i/file"
    head -c $((i % 1000)) /dev/zero >"$work/tree/w$i/sub/file"
done

export QT_QPA_PLATFORM=xcb

# The soft limit, raised at start.
hard=$(ulimit -Hn)
if [ "$hard" = unlimited ] || [ "$hard" -gt 256 ]; then
    (
        ulimit -Sn 64
        exec "$program" --settings "$work/empty.ini"
    ) &
    pid=$!
    soft=
    for tries in $(seq 100); do
        soft=$(awk '/^Max open files/ { print $4 }' "/proc/$pid/limits" 2>/dev/null || true)
        [ "$soft" = "$hard" ] && break
        sleep 0.1
    done
    [ "$soft" = "$hard" ] || fail "started with a soft limit of 64, the program kept $soft (hard $hard)"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
fi

# Many watches under a limit that cannot be raised.
ulimit -n 1024
"$program" --settings "$work/Bytetall.ini" --history on >"$work/out.log" 2>&1 &
pid=$!
most=0
counted=0
for second in $(seq 120); do
    sleep 1
    open=$(find "/proc/$pid/fd" -mindepth 1 | wc -l)
    [ "$open" -gt "$most" ] && most=$open
    # Some passes after the first, so that the tracker answers for most.
    [ "$second" -ge 20 ] || continue
    "$program" --settings "$work/Bytetall.ini" --export-history "$work/history.csv"
    counted=$(tail -n +2 "$work/history.csv" | cut -d, -f2 | sort -u | wc -l)
    [ "$counted" -eq "$watches" ] && break
done
[ "$most" -lt 200 ] || fail "the program held $most descriptors for $watches watches"
[ "$counted" -eq "$watches" ] || fail "only $counted of $watches watches reached the history"
# Every row: path, bytes, no unreadable folder; the bytes as made above.
wrong=$(tail -n +2 "$work/history.csv" | awk -F, '{
    n = $2; sub(/.*\/w/, "", n)
    if ($4 != 100 + n % 1000 || $6 + 0 != 0) print
}' | head -3)
[ -z "$wrong" ] || fail "wrong totals in the history: $wrong"
echo "PASS: $watches watches under a limit of 1,024 open files, at most $most held"
