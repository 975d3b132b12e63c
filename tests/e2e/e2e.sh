#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real X window, driven by real keys, checked through
# the settings file it writes and the titles of its windows.
#
#   tests/e2e/e2e.sh PATH-TO-BYTETALLY
#
# It starts Bytetally in a fresh folder on a prepared "Bytetall.ini" (real
# folders, a missing one, a folder whose name is not UTF-8, a line of binary
# bytes and a line of odd spacing) and waits for the counts. Then every
# window is opened by its key and typed into at once, which holds only if it
# opens with the focus on its first control and that control's text
# selected: Ctrl+P, 30, Enter sets the interval to 30; 4 copied with Ctrl+A,
# Ctrl+C and pasted after itself with End, Ctrl+V makes 44; Alt+E, P (the Edit
# menu by its letter) opens Preferences again, 120 and Alt+O set 120; Ctrl+W,
# a new description and Enter replace the first watch's description; Alt+E,
# W and Alt+C cancel an edit; F1 and Space (the focused OK button) close the
# About box, Alt+H, A and Alt+O once more. Tab, Tab, Down and Del from the
# main window's first control remove the second watch; Alt+A opens the Add
# dialog, where Tab, Down and Enter open the first folder of the list and
# Alt+A, Alt+O add it; Alt+C closes the program. The rewritten file is
# compared with what it must hold, byte for byte.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT

# Waits until line $1 of the settings file is $2 (without its CR).
wait_for_line() {
    local tries
    for tries in $(seq 100); do
        [ "$(sed -n "$1p" Bytetall.ini | tr -d '\r')" = "$2" ] && return 0
        sleep 0.1
    done
    echo "line $1 is '$(sed -n "$1p" Bytetall.ini | tr -d '\r')', not '$2'" >&2
    return 1
}

# Waits until the settings file has $1 lines.
wait_for_line_count() {
    local tries
    for tries in $(seq 100); do
        [ "$(wc -l <Bytetall.ini)" -eq "$1" ] && return 0
        sleep 0.1
    done
    echo "the file has $(wc -l <Bytetall.ini) lines, not $1" >&2
    return 1
}

focus_main() {
    focus_window "$main" || fail "the main window did not get the focus back"
}

cd "$work"
odd=$(printf 'caf\xe9')
mkdir alpha beta "$odd"
head -c 1000 /dev/zero >alpha/a
head -c 234 /dev/zero >beta/b
head -c 5 /dev/zero >"$odd/x"
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    printf '"%s/alpha","Alpha","x1"\r\n' "$work"
    printf '"%s/beta","Beta",""\r\n' "$work"
    printf '"%s/missing","Gone",""\r\n' "$work"
    printf '"%s/%s","Odd \xff name",""\r\n' "$work" "$odd"
    printf '\x01\x02\x7f\x80\xfe binary,\x90\r\n'
    printf '  "%s/beta" , Spaced ,tail,with,commas  \r\n' "$work"
} >Bytetall.ini

start_xsession
xdotool mousemove 0 0
QT_QPA_PLATFORM=xcb run_in_xsession "$program" >"$work/program.log" 2>&1
pid=$XSESSION_PROGRAM

main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not appear"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
wait_until_still "$main" || fail "the window never settled (counting?)"

prefs='Precerences - Bytetally 1.00'
edit='Edit watch - Bytetally'
add='Add Directory - Bytetally'
about='About Bytetally'

# Preferences by its shortcut: the box opens with "60" selected, so typing
# replaces it.
focus_main
key ctrl+p
wait_for_focus "$prefs" || fail "Ctrl+P opened no Preferences"
xdotool type --delay 50 '30'
key Return
wait_for_no_window "$prefs" || fail "Enter left Preferences open (30 taken for more than 65,000?)"
wait_for_line 6 30 || fail "Ctrl+P, 30, Enter did not set the interval to 30"

# Select all, copy and paste in the interval box: 4 copied and pasted after
# itself is 44.
focus_main
key ctrl+p
wait_for_focus "$prefs" || fail "Ctrl+P opened no Preferences"
xdotool type --delay 50 '4'
key ctrl+a
key ctrl+c
key End
key ctrl+v
key Return
wait_for_no_window "$prefs" || fail "Enter left Preferences open after a paste"
wait_for_line 6 44 || fail "4, Ctrl+A, Ctrl+C, End, Ctrl+V, Enter did not set the interval to 44"

# Preferences through the Edit menu's letter, then Ok by its letter.
focus_main
key alt+e
key p
wait_for_focus "$prefs" || fail "Alt+E, P opened no Preferences"
xdotool type --delay 50 '120'
key alt+o
wait_for_no_window "$prefs" || fail "Alt+O left Preferences open"
wait_for_line 6 120 || fail "Alt+E, P, 120, Alt+O did not set the interval to 120"

# Edit watch by its shortcut, on the first row: typing replaces the
# description.
focus_main
key ctrl+w
wait_for_focus "$edit" || fail "Ctrl+W opened no Edit watch"
xdotool type --delay 50 'First'
key Return
wait_for_no_window "$edit" || fail "Enter left Edit watch open"
wait_for_line 11 "\"$work/alpha\",\"First\",\"x1\"" ||
    fail "Ctrl+W, typing and Enter did not replace the description"

# Edit watch through the Edit menu, cancelled by its letter.
focus_main
key alt+e
key w
wait_for_focus "$edit" || fail "Alt+E, W opened no Edit watch"
xdotool type --delay 50 'Ignored'
key alt+c
wait_for_no_window "$edit" || fail "Alt+C left Edit watch open"

# The About box by its shortcut: Space presses the button that has the focus.
focus_main
key F1
wait_for_focus "$about" || fail "F1 opened no About box"
key space
wait_for_no_window "$about" || fail "Space did not press OK in the About box"

# The About box through the Help menu, closed by its button's letter.
focus_main
key alt+h
key a
wait_for_focus "$about" || fail "Alt+H, A opened no About box"
key alt+o
wait_for_no_window "$about" || fail "Alt+O left the About box open"

# Del on the second row: Tab from Close to Add to the grid, Down, Del.
focus_main
key Tab Tab Down Delete
wait_for_line_count 15 || fail "Del did not remove the second watch"

# The Add dialog by the Add button's letter: from the volume chooser Tab
# reaches the folder list, Down its first subfolder, Enter opens it; Alt+A
# adds it, Alt+O confirms.
focus_main
key alt+a
wait_for_focus "$add" || fail "Alt+A opened no Add dialog"
key Tab Down Return
key alt+a
key alt+o
wait_for_no_window "$add" || fail "Alt+O left the Add dialog open"
wait_for_line_count 16 || fail "the Add dialog added no watch"

# Alt+C closes the program, which saves once more.
focus_main
key alt+c
wait_while kill -0 "$pid" 2>/dev/null || true
kill -0 "$pid" 2>/dev/null && fail "Alt+C did not close the program"
wait "$pid" || fail "the program ended with an error: $(cat "$work/program.log")"
XSESSION_PROGRAM=

# What the file must hold now: the geometry and column as they were, the new
# interval, four zeros, and the watches less the second, the first with its
# new description, every one quoted, every byte of every name as it was, and
# the added folder last; CR LF after every line.
expected=$(mktemp)
{
    printf '%s\r\n' 520 260 300 120 0 0 0 0
    printf '"%s/alpha","First","x1"\r\n' "$work"
    printf '"%s/missing","Gone",""\r\n' "$work"
    printf '"%s/%s","Odd \xff name",""\r\n' "$work" "$odd"
    printf '"\x01\x02\x7f\x80\xfe binary","\x90",""\r\n'
    printf '"%s/beta","%s/beta","Spaced ,tail,with,commas"\r\n' "$work" "$work"
} >"$expected"
actual=$(mktemp)
sed -n '3,15p' Bytetall.ini >"$actual"
added=$(sed -n '16p' Bytetall.ini)
case "$added" in
"\"$work/alpha\",\"alpha on "*$'",""\r') ;;
*) fail "the added watch reads: $added" ;;
esac
head -n 2 Bytetall.ini | grep -qvE $'^-?[0-9]+\r$' && fail "the window position is not two numbers"
if ! cmp -s "$expected" "$actual"; then
    echo "FAIL: the settings file differs from what it must hold (- expected, + written):" >&2
    diff <(od -c "$expected") <(od -c "$actual") >&2 || true
    exit 1
fi
rm -f "$expected" "$actual"
echo "1 passed, 0 failed: end-to-end"
