#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real window, by keys alone: Alt+E and O open the
# Watch options dialog on the selected watch, Alt+A adds a pattern typed
# into its editor, Return ends the edit, and Alt+O saves it to the options
# file beside the settings file, which the settings file's format leaves as
# it was.
#
#   tests/e2e/watch-options.sh PATH-TO-BYTETALLY [SCREENSHOT.png]
set -euo pipefail
program=$(realpath "$1")
screenshot=${2:+$(realpath "$2")}
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT

cd "$work"
mkdir -p "Pro jects/node_modules/pad" "Pro jects/src"
head -c 3000 /dev/zero >"Pro jects/node_modules/pad/index.js"
head -c 40 /dev/zero >"Pro jects/src/main.c"
printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0 >Bytetall.ini
printf '"%s/Pro jects","Projects","extra"\r\n' "$work" >>Bytetall.ini
cp Bytetall.ini settings-before

start_xsession || fail "no X session"
xdotool mousemove 0 0
start_main_window "$program" "$work/program.log"

key alt+e
key o
wait_for_focus 'Watch options - Bytetally' || fail "Alt+E, O did not open the Watch options dialog"
options=$(wait_for_window 'Watch options - Bytetally')
key alt+a
# The pattern's editor opens once the window has drawn it.
wait_until_still "$options" || fail "the dialog never settled after Alt+A"
xdotool type --delay 30 'node_modules'
key Return
if [ -n "$screenshot" ]; then
    wait_until_still "$options" || true
    import -window "$options" "$screenshot"
fi
key alt+o
wait_for_no_window 'Watch options - Bytetally' || fail "Alt+O did not close the dialog"
wait_until test -f Bytetall-watches.ini || fail "Ok made no options file"
tail -n 2 Bytetall-watches.ini >saved
printf '[%s/Pro jects]\nexclude=node_modules\n' "$work" >expected
cmp -s expected saved || fail "the options file ends in: $(tr '\n' ' ' <saved)"
head -n 1 Bytetall-watches.ini | grep -q '^#' || fail "the options file starts with no comment"

key Escape
wait_while kill -0 "$XSESSION_PROGRAM" 2>/dev/null || fail "Esc did not close the program"
wait "$XSESSION_PROGRAM" || fail "the program ended with status $?"
XSESSION_PROGRAM=
# The settings file keeps its own format: the watch line as it was.
cmp -s <(tail -n +11 settings-before) <(tail -n +11 Bytetall.ini) ||
    fail "the settings file's watch lines changed: $(tail -n +11 Bytetall.ini | tr '\r\n' '  ')"
echo "1 passed, 0 failed: watch options set by keys"
