#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real X window, closed with Esc while its change
# tracker brings a tree up to date on a busy processor.
#
#   tests/e2e/close.sh PATH-TO-BYTETALLY
#
# The program and a busy loop at normal priority share one core, where the
# tracker's thread, at the lowest priority, gets next to nothing. With the tree
# of 2,000 folders tracked and passes every second, every file is touched:
# the tracker has an update of the whole tree before it, which takes it
# well over ten seconds there. Esc must end the process without waiting
# for it, and the settings file must have been written at the close. The
# bound is generous: the process is gone only once every thread has left,
# and a starved thread at the lowest priority needs a slice of the processor to
# leave, which may take it a second or two.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

folders=2000
bound_ms=6000
work=$(mktemp -d)
busy=
cleanup() {
    [ -n "$busy" ] && kill "$busy" 2>/dev/null
    stop_xsession
    rm -rf "$work"
}
trap cleanup EXIT

# 2,000 folders in 20 parents, five empty files in each.
for parent in $(seq 20); do
    for i in $(seq 100); do
        echo "$work/tree/p$parent/d$i"
    done
done | xargs mkdir -p
find "$work/tree" -mindepth 2 -type d | while read -r folder; do
    echo "$folder/a $folder/b $folder/c $folder/d $folder/e"
done | xargs touch
watched=$(find "$work/tree" -type d | wc -l)
[ "$watched" -eq $((folders + 21)) ] || fail "the tree has $watched folders"

settings=$work/Bytetall.ini
{
    printf '%s\r\n' 40 30 500 300 200 1 0 0 0 0
    printf '"%s/tree","tree",""\r\n' "$work"
} >"$settings"

# The first core this test may use.
core=$(taskset -cp $$ | sed -E 's/.*: *([0-9]+).*/\1/')
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_xsession
xdotool mousemove 0 0
QT_QPA_PLATFORM=xcb run_in_xsession taskset -c "$core" "$program" --settings "$settings"
pid=$XSESSION_PROGRAM
main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not appear"

# The inotify watches the program holds.
watches() {
    local fd count=0
    for fd in /proc/"$pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ] || continue
        count=$((count + $(grep -c '^inotify wd' "/proc/$pid/fdinfo/${fd##*/}" || true)))
    done
    echo "$count"
}
tracked() { [ "$(watches)" -eq "$watched" ]; }
wait_until tracked || wait_until tracked || fail "the tracker watches $(watches) of $watched folders"

# A thread at the lowest priority (batch, policy 3) runs or waits for the processor.
background_at_work() {
    local task fields
    for task in /proc/"$pid"/task/*; do
        fields=$(sed -E 's/.*\) //' "$task/stat" 2>/dev/null) || continue
        read -r -a f <<<"$fields"
        [ "${f[0]}" = R ] && [ "${f[38]}" = 3 ] && return 0
    done
    return 1
}

taskset -c "$core" sh -c 'while :; do :; done' &
busy=$!
find "$work/tree" -type f -exec touch {} +
# A pass or two asks for the update meanwhile.
sleep 2.5
background_at_work || fail "no background work under way to close on"

focus_window "$main" || fail "the main window did not get the focus"
rm "$settings"
sleep 20 &
patience=$!
start=$(date +%s%N)
key Escape
wait -n "$pid" "$patience" || true
ended=$((($(date +%s%N) - start) / 1000000))
kill "$busy" 2>/dev/null || true
busy=
if kill "$patience" 2>/dev/null; then
    wait "$patience" 2>/dev/null || true
    XSESSION_PROGRAM=
else
    fail "the program was still there 20 s after Esc"
fi
echo "the program ended $ended ms after Esc"
[ "$ended" -le "$bound_ms" ] || fail "the program ended $ended ms after Esc, not within $bound_ms ms"
[ -f "$settings" ] || fail "the settings file was not written at the close"
grep -q "\"$work/tree\",\"tree\"" "$settings" || fail "the settings file lost the watch"
echo "PASS: closed within $ended ms, settings written"
