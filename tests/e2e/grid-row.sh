#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real window: the row the grid highlights is the row
# that Delete removes, after the real pointer has crossed the grid.
#
#   tests/e2e/grid-row.sh PATH-TO-BYTETALLY
#
# Four watches, AAA to DDD. The real pointer moves over the first row, then
# out of the window; from Close, Tab and Tab reach the grid, and Down twice
# moves the selection from the first row to the third, since the pointer is
# no longer over the grid. The highlighted row is read from the screen:
# Delete must take its watch, and only it, out of the settings file, and it
# must be that third row.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT

# The highlight in column $1 of the main window's picture, as its first
# line, the height of its first run and the number of runs: pixels painted
# in a blue much stronger than their red, which no grey of the window and no
# white row is.
highlight_band() {
    import -window "$main" -crop "1x$(window_height)+$1+0" +repage -depth 8 txt:- 2>/dev/null |
        awk -F'[(),: ]+' '
            BEGIN { top = -1; last = -2; height = 0; runs = 0 }
            /^[0-9]/ && $5 - $3 > 80 {
                if ($2 != last + 1) runs++
                if (runs == 1) { if (top < 0) top = $2; height++ }
                last = $2
            }
            END { if (top >= 0) print top, height, runs }'
}

window_height() {
    xwininfo -id "$main" | awk '/ Height:/ { print $2 }'
}

cd "$work"
names=(AAA BBB CCC DDD)
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    for name in "${names[@]}"; do
        mkdir "$name"
        head -c 10 /dev/zero >"$name/file"
        printf '"%s/%s","%s",""\r\n' "$work" "$name" "$name"
    done
} >Bytetall.ini

start_xsession || fail "no X session"
xdotool mousemove 0 0
start_main_window "$program" "$work/program.log"
wait_until_still "$main" || fail "the window never settled (counting?)"

# The first row is selected at start: its band gives where the rows are.
# The column lies inside the description column, right of its texts.
column=150
read -r first_top row_height runs < <(highlight_band "$column") || fail "no highlighted row at start"
[ "$runs" = 1 ] && [ "$row_height" -ge 10 ] ||
    fail "the highlight at start is $runs runs, the first $row_height pixels high"
echo "row 1 at line $first_top, rows $row_height high"

# The real pointer over the first row, then out of the window.
xdotool mousemove --window "$main" --sync "$column" $((first_top + row_height / 2))
sleep 0.3
xdotool mousemove --sync 5 5
sleep 0.3

key Tab Tab
key Down
key Down
wait_until_still "$main" || fail "the window never settled after the keys"
read -r top height runs < <(highlight_band "$column") || fail "no row is highlighted after the keys"
[ "$runs" = 1 ] && [ "$height" = "$row_height" ] ||
    fail "the highlight is $runs runs, the first $height pixels high: not one row"
highlighted=$(((top - first_top) / row_height + 1))
name=${names[highlighted - 1]}
echo "row $highlighted ($name) highlighted"

key Delete
gone="\"$work/$name\""
wait_while grep -qF "$gone" Bytetall.ini || true
grep -qF "$gone" Bytetall.ini && fail "Delete left $name, the highlighted row, in the file"
for other in "${names[@]}"; do
    [ "$other" = "$name" ] && continue
    grep -qF "\"$work/$other\"" Bytetall.ini ||
        fail "Delete took $other out of the file, not the highlighted $name"
done
[ "$(wc -l <Bytetall.ini)" -eq 13 ] || fail "the file has $(wc -l <Bytetall.ini) lines, not 13"
# With the pointer gone from the grid, the keys moved the selection freely.
expected=3
[ "$highlighted" = "$expected" ] || fail "Down, Down from row 1 highlighted row $highlighted, not $expected"
echo "1 passed, 0 failed: the highlighted row is the row removed"
