#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/screenshot.png: the real program in a real window under Xvfb,
# watching a few system folders, grabbed once the counts are in.
#
#   scripts/screenshot.sh [OUTPUT.png] [SCALE]
#
# SCALE (default 1) is passed as QT_SCALE_FACTOR, to check the window at
# high pixel densities.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$here/docs/screenshot.png}")
scale=${2:-1}
source "$here/scripts/setup.sh"
source "$here/scripts/xsession.sh"
enter_screenshot_folder "$here"
{
    printf '%s\r\n' 80 60 560 200 396 60 0 0 0 0
    printf '"/usr/share/doc","Package documentation",""\r\n'
    printf '"/usr/include","C and C++ headers",""\r\n'
    printf '"/etc","System settings",""\r\n'
    printf '"/usr/share/fonts","Fonts",""\r\n'
    printf '"/media/backup","Backup disk",""\r\n'
} >Bytetall.ini

start_xsession 1280x1024x24
xdotool mousemove 0 0
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale run_in_xsession "$here/build/bytetally" >/dev/null 2>&1
window=$(wait_for_window 'Bytetally 1.00')
wait_until_still "$window"
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "wrote $output"
