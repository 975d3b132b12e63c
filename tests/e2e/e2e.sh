#!/usr/bin/env bash
# The real program in a real X window, driven by real keys, checked through
# the settings file it writes.
#
#   tests/e2e/e2e.sh PATH-TO-BYTETALLY
#
# It starts Bytetally in a fresh folder on a prepared "Bytetall.ini" (real
# folders, a missing one, a folder whose name is not UTF-8, a line of binary
# bytes and a line of odd spacing), waits for the counts, sets the interval
# to 120 with Ctrl+P, opens and cancels the Add dialog with Ins and Esc,
# removes the second watch with Del, closes with Esc, and compares the
# rewritten file with what it must hold, byte for byte.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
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

# The interval: Ctrl+P, replace 60 by 120, Enter.
xdotool key --clearmodifiers ctrl+p
wait_for_window 'Precerences - Bytetally 1.00' >/dev/null || fail "Ctrl+P opened no Preferences"
xdotool key --clearmodifiers End BackSpace BackSpace
xdotool type --delay 50 '120'
xdotool key --clearmodifiers Return
wait_for_no_window 'Precerences - Bytetally 1.00' || fail "Enter left Preferences open"

# The Add dialog: Ins opens it, Esc cancels it.
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key --clearmodifiers Insert
wait_for_window 'Add Directory - Bytetally' >/dev/null || fail "Ins opened no Add dialog"
xdotool key --clearmodifiers Escape
wait_for_no_window 'Add Directory - Bytetally' || fail "Esc left the Add dialog open"

# Del on the second row: Tab from Close to Add to the grid, Down, Del.
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key --clearmodifiers Tab Tab Down Delete
sleep 0.5

# Esc closes the program, which saves once more.
xdotool key --clearmodifiers Escape
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Esc did not close the program"
wait "$pid" || fail "the program ended with an error: $(cat "$work/program.log")"
XSESSION_PROGRAM=

# What the file must hold now: the geometry and column as they were, the new
# interval, four zeros, and the watches less the second, every one quoted,
# every byte of every name as it was; CR LF after every line.
expected=$(mktemp)
{
    printf '%s\r\n' 520 260 300 120 0 0 0 0
    printf '"%s/alpha","Alpha","x1"\r\n' "$work"
    printf '"%s/missing","Gone",""\r\n' "$work"
    printf '"%s/%s","Odd \xff name",""\r\n' "$work" "$odd"
    printf '"\x01\x02\x7f\x80\xfe binary","\x90",""\r\n'
    printf '"%s/beta","%s/beta","Spaced ,tail,with,commas"\r\n' "$work" "$work"
} >"$expected"
actual=$(mktemp)
tail -n +3 Bytetall.ini >"$actual"
head -n 2 Bytetall.ini | grep -qvE $'^-?[0-9]+\r$' && fail "the window position is not two numbers"
if ! cmp -s "$expected" "$actual"; then
    echo "FAIL: the settings file differs from what it must hold (- expected, + written):" >&2
    diff <(od -c "$expected") <(od -c "$actual") >&2 || true
    exit 1
fi
rm -f "$expected" "$actual"
echo "1 passed, 0 failed: end-to-end"
