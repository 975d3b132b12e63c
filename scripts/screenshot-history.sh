#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/history.png: the real program's History window under Xvfb, over
# a fixture of three folders with two months of made-up history, opened from
# the Edit menu with real keys (Alt+E, H).
#
#   scripts/screenshot-history.sh [OUTPUT.png]
#
# BYTETALLY_NO_BUILD=1 takes it with the program already in build/.
# The folders' files are sparse: their sizes match the history's last totals
# without taking the space, so the program's own counts carry the lines on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$here/docs/history.png}")
source "$here/scripts/setup.sh"
source "$here/scripts/xsession.sh"
enter_screenshot_folder "$here"

GiB=$((1 << 30))
MiB=$((1 << 20))
videos=$((217 * GiB + 123456789))
photos=$((48 * GiB + 987654321))
builds=$((6 * GiB + 55555555))
mkdir -p Videos Photos Builds
truncate -s "$videos" Videos/recordings.mkv
truncate -s "$photos" Photos/library.db
truncate -s "$builds" Builds/cache.bin
{
    printf '%s\r\n' 80 60 560 200 396 60 0 0 0 0
    printf '"%s","Video recordings",""\r\n' "$work/Videos"
    printf '"%s","Photo library",""\r\n' "$work/Photos"
    printf '"%s","Build cache",""\r\n' "$work/Builds"
} >Bytetall.ini
"$here/build/seed-history" 60 \
    "$work/Videos" "Video recordings" "$videos" $((2 * GiB)) \
    "$work/Photos" "Photo library" "$photos" $((150 * MiB)) \
    "$work/Builds" "Build cache" "$builds" $((-20 * MiB))

start_xsession 1280x1024x24
xdotool mousemove 0 0
QT_QPA_PLATFORM=xcb run_in_xsession "$here/build/bytetally" >/dev/null 2>&1
main=$(wait_for_window 'Bytetally 1.00')
[ -n "$main" ] || fail "the main window did not open"
wait_until_still "$main"
xdotool windowactivate --sync "$main"
xdotool key --window "$main" --clearmodifiers alt+e
sleep 0.5
xdotool key --clearmodifiers h
window=$(wait_for_window 'History - Bytetally')
[ -n "$window" ] || fail "the History window did not open"
xdotool windowmove --sync "$window" 40 300
wait_until_still "$window"
# The pointer crosses the line two thirds along: the exact size shows.
for y in $(seq 120 2 170); do
    xdotool mousemove --window "$window" 400 "$y"
    sleep 0.02
done
wait_until_still "$window"
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "wrote $output"
