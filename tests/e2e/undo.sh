#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real window: a watch removed with Delete comes back
# with Ctrl+Z, at its row and with all its texts, in the settings file.
#
#   tests/e2e/undo.sh PATH-TO-BYTETALLY
#
# Three watches, AAA to CCC, each with an extra text. From Close, Tab and Tab
# reach the grid and Down selects BBB; Delete takes it out of the file and
# Ctrl+Z must put the file's watch lines back as they were, byte for byte.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT

watch_lines() {
    tail -n +11 Bytetall.ini
}

cd "$work"
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    for name in AAA BBB CCC; do
        mkdir "$name"
        printf '"%s/%s","%s on /","extra %s"\r\n' "$work" "$name" "$name" "$name"
    done
} >Bytetall.ini
watch_lines >before

start_xsession || fail "no X session"
# Away from the grid: a pointer resting over a row holds the selection there.
xdotool mousemove 0 0
start_main_window "$program" "$work/program.log"

key Tab Tab Down Delete
wait_while grep -qF "\"$work/BBB\"" Bytetall.ini || fail "Delete left BBB in the file"
[ "$(watch_lines | wc -l)" -eq 2 ] || fail "Delete left $(watch_lines | wc -l) watches, not 2"

key ctrl+z
wait_until cmp -s before <(watch_lines) ||
    fail "Ctrl+Z did not give the file its watch lines back: $(watch_lines | tr '\r\n' '  ')"

# Once more: nothing is left to take back. Esc closes the program, which
# saves the list once more after the key before it has been handled.
key ctrl+z Escape
wait_while kill -0 "$XSESSION_PROGRAM" 2>/dev/null || fail "Esc did not close the program"
# Ended: nothing for stop_xsession to stop.
wait "$XSESSION_PROGRAM" || fail "the program ended with status $?"
XSESSION_PROGRAM=
cmp -s before <(watch_lines) || fail "a second Ctrl+Z changed the list: $(watch_lines | tr '\r\n' '  ')"
echo "1 passed, 0 failed: Ctrl+Z takes a removal back"
