#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One window per list, in a real X session with a window manager:
#
#   tests/e2e/instance.sh PATH-TO-BYTETALLY
#
# The window is started on a list and minimized. Starting the program again
# with a folder must end at once with status 0, the one window coming back
# to the front with the folder added to its list and saved; starting it
# again with no argument must bring the minimized window back to the front
# too. There is never a second main window.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT
# The lock and the socket go here, not into the list's folder.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

title='Bytetally 1.00'

# The number of visible main windows.
visible_windows() {
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l
}

# Waits until window $1 is the active one.
wait_until_active() {
    local tries
    for tries in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Minimizes window $1 and waits until it is gone from the screen.
minimize() {
    xdotool windowminimize --sync "$1" >/dev/null 2>&1 || true
    wait_for_no_window "$title" || fail "the window did not minimize"
}

# Starts the program again with "$@"; it must end by itself, with status 0.
start_again() {
    local status=0
    (cd "$work/list" && timeout 15 "$program" "$@") >>"$work/again.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] ||
        fail "starting again with '$*' ended with $status: $(cat "$work/again.log")"
}

mkdir "$work/list" "$work/alpha" "$work/beta"
cd "$work/list"
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    printf '"%s/alpha","Alpha",""\r\n' "$work"
} >Bytetall.ini

start_xsession
run_in_xsession "$program" >"$work/program.log" 2>&1
main=$(wait_for_window "$title") || fail "the main window did not appear"
[ -n "$main" ] || fail "the main window did not appear"
# The window listens for later starts once its list is read.
wait_until compgen -G "$XDG_RUNTIME_DIR/bytetally-*.socket" >/dev/null || true

minimize "$main"
start_again "$work/beta"
[ "$(wait_for_window "$title")" = "$main" ] || fail "the window did not come back"
wait_until_active "$main" || fail "the window came back without the focus"
wait_until grep -qF "\"$work/beta\"" Bytetall.ini || true
grep -qF "\"$work/beta\",\"beta on " Bytetall.ini ||
    fail "the folder was not added: $(cat Bytetall.ini)"
[ "$(visible_windows)" -eq 1 ] || fail "$(visible_windows) main windows"

minimize "$main"
start_again
[ "$(wait_for_window "$title")" = "$main" ] || fail "the window did not come back"
wait_until_active "$main" || fail "the window came back without the focus"
[ "$(visible_windows)" -eq 1 ] || fail "$(visible_windows) main windows"
[ "$(grep -c '^"' Bytetall.ini)" -eq 2 ] || fail "a start without folders changed the list"

kill -0 "$XSESSION_PROGRAM" || fail "the window ended: $(cat "$work/program.log")"
[ "$(ls -A "$work/list")" = "Bytetall.ini" ] || fail "more than the list in its folder: $(ls -A)"
echo "1 passed, 0 failed: one window per list"
