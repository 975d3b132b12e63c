#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A save past the limit on file sizes, in the real window:
#
#   tests/e2e/size-limit.sh PATH-TO-BYTETALLY
#
# The program is started from a shell whose limit on file sizes (ulimit -f)
# is smaller than its list, with a folder to add, which saves the list. The
# save must fail as any failed save does: the error box comes up, the
# program keeps running, and the list is as it was, with nothing left beside
# it. Without SIGXFSZ ignored, the system's signal ends the program at the
# first write past the limit.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

mkdir "$work/list" "$work/added"
cd "$work/list"
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    for i in $(seq 200); do
        mkdir "$work/folder-$i"
        printf '"%s/folder-%s","A watch with a description of some length",""\r\n' "$work" "$i"
    done
} >Bytetall.ini
cp Bytetall.ini "$work/old.ini"
# In KiB: well below the list's size, which is over sixteen.
limit=4
[ "$(stat -c %s Bytetall.ini)" -gt $((2 * limit * 1024)) ] || fail "the list is too small"

start_xsession
run_in_xsession bash -c 'ulimit -f "$0" && exec "$1" "$2"' "$limit" "$program" "$work/added" \
    >"$work/program.log" 2>&1
box=$(wait_for_window Bytetally) ||
    fail "no error box; the program: $(kill -0 "$XSESSION_PROGRAM" 2>/dev/null && echo running ||
        echo ended) $(cat "$work/program.log")"
[ -n "$box" ] || fail "no error box: $(cat "$work/program.log")"
kill -0 "$XSESSION_PROGRAM" || fail "the program ended: $(cat "$work/program.log")"
cmp -s Bytetall.ini "$work/old.ini" || fail "the list changed"
[ "$(ls -A)" = "Bytetall.ini" ] || fail "more than the list in its folder: $(ls -A)"

# The box answered, the window goes on with the folder in its list.
focus_window "$box" || fail "the error box did not take the focus"
key Return
wait_for_window 'Bytetally 1.00' >/dev/null || fail "the main window did not appear"
kill -0 "$XSESSION_PROGRAM" || fail "the program ended: $(cat "$work/program.log")"
echo "1 passed, 0 failed: a save past the file size limit"
