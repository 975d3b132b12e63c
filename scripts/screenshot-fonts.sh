#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/screenshots/*.png: every window of the real program under Xvfb
# with a 14-point desktop font, and the main window and About box with a
# dark colour scheme.
#
#   scripts/screenshot-fonts.sh [OUTPUT-FOLDER]
#
# The font and colours reach the program as a KDE Plasma desktop gives them
# to every Qt program: Qt's own KDE platform theme reads them from
# kdeglobals in the user's configuration folder when XDG_CURRENT_DESKTOP is
# KDE. Nothing in Bytetally is told about them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$here/docs/screenshots}")
source "$here/scripts/setup.sh"
source "$here/scripts/xsession.sh"
enter_screenshot_folder "$here"

GiB=$((1 << 30))
MiB=$((1 << 20))
mkdir -p Videos Photos Builds
truncate -s $((217 * GiB)) Videos/recordings.mkv
truncate -s $((48 * GiB)) Photos/library.db
truncate -s $((6 * GiB)) Builds/cache.bin
write_settings() {
    {
        printf '%s\r\n' 80 60 "$1" "$2" "$3" 60 0 0 0 0
        printf '"%s","Video recordings",""\r\n' "$work/Videos"
        printf '"%s","Photo library",""\r\n' "$work/Photos"
        printf '"%s","Build cache",""\r\n' "$work/Builds"
    } >Bytetall.ini
}
"$here/build/seed-history" 60 \
    "$work/Videos" "Video recordings" $((217 * GiB)) $((2 * GiB)) \
    "$work/Photos" "Photo library" $((48 * GiB)) $((150 * MiB)) \
    "$work/Builds" "Build cache" $((6 * GiB)) $((-20 * MiB))

# $1: light or dark.
write_desktop() {
    mkdir -p "$work/config"
    {
        echo '[General]'
        echo 'font=DejaVu Sans,14,-1,5,50,0,0,0,0,0'
        if [ "$1" = dark ]; then
            printf '[Colors:%s]\nBackgroundNormal=%s\nForegroundNormal=239,240,241\n' \
                Window 49,54,59 View 35,38,41 Button 49,54,59
            printf '[Colors:Selection]\nBackgroundNormal=61,174,233\nForegroundNormal=252,252,252\n'
        fi
    } >"$work/config/kdeglobals"
}

start_program() {
    XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM=xcb run_in_xsession "$here/build/bytetally" >"$work/program.log" 2>&1
    main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not open"
    wait_until_still "$main"
}

stop_program() {
    kill "$XSESSION_PROGRAM" 2>/dev/null || true
    wait "$XSESSION_PROGRAM" 2>/dev/null || true
    XSESSION_PROGRAM=
}

# Grabs the window titled $1 into $2, once it has settled.
grab() {
    local window
    window=$(wait_for_window "$1") || fail "no window \"$1\""
    wait_until_still "$window"
    import -window "$window" "$output/$2"
    echo "wrote $output/$2"
}

# Opens a window from the main one with keys $@, grabs it as $2 (title $1),
# and closes it with Esc.
grab_opened() {
    local title=$1 file=$2
    shift 2
    xdotool windowactivate --sync "$main"
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.5
    done
    grab "$title" "$file"
    xdotool key --clearmodifiers Escape
    wait_for_no_window "$title" || fail "\"$title\" did not close"
}

mkdir -p "$output"
start_xsession 1280x1024x24
xdotool mousemove 0 0

# The size and columns a session at 14 points leaves: the design's, scaled.
write_settings 646 240 420
write_desktop light
start_program
grab 'Bytetally 1.00' main-14pt.png
grab_opened 'Add Directory - Bytetally' add-14pt.png Insert
grab_opened 'Edit watch - Bytetally' edit-14pt.png ctrl+w
grab_opened 'Precerences - Bytetally 1.00' preferences-14pt.png ctrl+p
grab_opened 'About Bytetally' about-14pt.png F1
grab_opened 'History - Bytetally' history-14pt.png alt+e h
stop_program

write_desktop dark
start_program
grab 'Bytetally 1.00' main-14pt-dark.png
grab_opened 'About Bytetally' about-14pt-dark.png F1
grab_opened 'History - Bytetally' history-14pt-dark.png alt+e h
stop_program
