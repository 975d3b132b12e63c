#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real window under a window manager: the size it
# opens at with no settings file, the smallest size the user can give it,
# and stored sizes written back unchanged.
#
#   tests/e2e/geometry.sh PATH-TO-BYTETALLY
#
# The window was designed with a client area of 415 x 154 and can be made no
# smaller than 423 x 198 outer, frame included. The client area is what the
# settings file stores; the window under X11 holds the menu bar and the
# client area; the frame is what the window manager reports in
# _NET_FRAME_EXTENTS.
set -euo pipefail
program=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT
max() { echo $(($1 > $2 ? $1 : $2)); }
start_xsession || fail "no X session"

# Starts the program in folder $1 and waits for its window: sets pid, main.
start_program() {
    cd "$1"
    QT_QPA_PLATFORM=xcb run_in_xsession "$program" >"$1/program.log" 2>&1
    pid=$XSESSION_PROGRAM
    main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not appear"
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
}

# Esc closes the program, which saves.
close_program() {
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers Escape
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "Esc did not close the program"
    wait "$pid" || fail "the program ended with an error: $(cat program.log)"
    XSESSION_PROGRAM=
}

# The frame's left, right, top and bottom, once the window manager has set it.
frame_extents() {
    local value
    for _ in $(seq 100); do
        value=$(xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',')
        [ -n "$value" ] && echo "$value" && return 0
        sleep 0.1
    done
    return 1
}

# The window's size without its frame, once it has stopped changing.
window_size() {
    local previous="" current
    for _ in $(seq 50); do
        current=$(xwininfo -id "$main" | awk '/ Width:/ { w = $2 } / Height:/ { h = $2 } END { print w, h }')
        [ "$current" = "$previous" ] && echo "$current" && return 0
        previous=$current
        sleep 0.3
    done
    return 1
}

header_line() { sed -n "$1p" Bytetall.ini | tr -d '\r'; }

# 1. The design size: an empty settings file opens the window as no file
#    does, without the watch of "/" that no file would bring (a test counts
#    fixture folders only). The design's client area, grown only where the
#    outer minimum leaves more with this frame.
mkdir "$work/fresh"
: >"$work/fresh/Bytetall.ini"
start_program "$work/fresh"
read -r left right top bottom < <(frame_extents) || fail "the window manager reported no frame"
read -r width height < <(window_size) || fail "the window never settled"
echo "frame: left $left, right $right, top $top, bottom $bottom; window $width x $height"
close_program
client_width=$(header_line 3)
client_height=$(header_line 4)
menu=$((height - client_height))
[ "$client_width" = "$width" ] || fail "client width $client_width, window $width"
[ "$menu" -gt 0 ] || fail "no menu bar above a $client_height high client area in $height"
minimum_width=$((423 - left - right))
minimum_height=$((198 - top - bottom - menu))
expected="$(max 415 $minimum_width) x $(max 154 $minimum_height)"
[ "$client_width x $client_height" = "$expected" ] ||
    fail "with the design size the client area is $client_width x $client_height, not $expected"

# Fixture watches only from here on.
fixture() {
    mkdir -p "$1/watched"
    head -c 1000 /dev/zero >"$1/watched/a"
    {
        printf '%s\r\n' 100 120 "$2" "$3" 200 60 0 0 0 0
        printf '"%s/watched","Watched",""\r\n' "$1"
    } >"$1/Bytetall.ini"
}

# 2. The user cannot make the window smaller than 423 x 198 outer: not by
#    asking for a tiny size, not by dragging the bottom right corner.
mkdir "$work/small"
fixture "$work/small" 600 300
start_program "$work/small"
read -r width height < <(window_size) || fail "the window never settled"
[ "$width x $height" = "600 x $((300 + menu))" ] || fail "a 600 x 300 client opened as $width x $height"
xdotool windowsize "$main" 50 50
read -r width height < <(window_size) || fail "the window never settled"
[ "$((width + left + right)) x $((height + top + bottom))" = "423 x 198" ] ||
    fail "asked for 50 x 50, the window is $width x $height in a frame of $left $right $top $bottom"
xdotool windowsize "$main" 600 $((300 + menu))
read -r width height < <(window_size) || fail "the window never settled"
# The frame's bottom right pixel, the corner of openbox's resize grip.
read -r x y < <(xwininfo -id "$main" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }')
corner_x=$((x + width + right - 1))
corner_y=$((y + height + bottom - 1))
# Openbox takes a drag from the motion after the press: move in steps.
xdotool mousemove --sync "$corner_x" "$corner_y"
sleep 0.3
xdotool mousedown 1
for step in 1 2 3 4 5; do
    sleep 0.1
    xdotool mousemove --sync $((corner_x - 80 * step)) $((corner_y - 50 * step))
done
sleep 0.3
xdotool mouseup 1
read -r width height < <(window_size) || fail "the window never settled"
[ "$((width + left + right)) x $((height + top + bottom))" = "423 x 198" ] ||
    fail "dragged to 200 x 50, the window is $width x $height in a frame of $left $right $top $bottom"
close_program
[ "$(header_line 3) x $(header_line 4)" = "$minimum_width x $minimum_height" ] ||
    fail "the smallest window stored $(header_line 3) x $(header_line 4)"

# 3. A stored client area at or above what the minimum leaves is used and
#    written back as it was.
for size in "520 260" "$minimum_width $minimum_height" "$((minimum_width + 1)) $minimum_height" \
    "$minimum_width 400"; do
    read -r stored_width stored_height <<<"$size"
    folder="$work/stored-$stored_width-$stored_height"
    mkdir "$folder"
    fixture "$folder" "$stored_width" "$stored_height"
    start_program "$folder"
    read -r width height < <(window_size) || fail "the window never settled"
    [ "$width x $height" = "$stored_width x $((stored_height + menu))" ] ||
        fail "a stored $stored_width x $stored_height client opened as $width x $height"
    close_program
    [ "$(header_line 3) x $(header_line 4)" = "$stored_width x $stored_height" ] ||
        fail "stored $stored_width x $stored_height, written back $(header_line 3) x $(header_line 4)"
    [ "$(header_line 5)" = 200 ] || fail "column width 200 written back as $(header_line 5)"
    [ "$(header_line 1) $(header_line 2)" = "100 120" ] ||
        fail "stored at top 100, left 120, written back $(header_line 1), $(header_line 2)"
done

# 4. A window stored on a monitor that is gone (right of this 1280 x 1024
#    screen) opens on the screen with its size, and the new place is saved.
folder="$work/gone"
mkdir "$folder"
fixture "$folder" 520 260
sed -i '2s/.*/3000\r/' "$folder/Bytetall.ini"
start_program "$folder"
read -r width height < <(window_size) || fail "the window never settled"
read -r x y < <(xwininfo -id "$main" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }')
frame_x=$((x - left))
frame_y=$((y - top))
[ "$width x $height" = "520 x $((260 + menu))" ] || fail "the window moved back as $width x $height"
[ "$frame_x" -ge 0 ] && [ "$((frame_x + left + width + right))" -le 1280 ] &&
    [ "$frame_y" -ge 0 ] && [ "$((frame_y + top + height + bottom))" -le 1024 ] ||
    fail "stored at left 3000, the window opened at $frame_x, $frame_y"
close_program
[ "$(header_line 1) $(header_line 2)" = "$frame_y $frame_x" ] ||
    fail "opened at top $frame_y, left $frame_x, saved $(header_line 1), $(header_line 2)"

# 5. At a fractional scale the window system holds the window to whole device
#    pixels: starts and closes with nothing touched write the file back byte
#    for byte, session after session. A client area above the minimum at
#    every scale is written back from the first session on; the design's,
#    which the thinner frame (in logical pixels) grows to the minimum, from
#    the second on.
header_lines() { head -5 "$1" | tr -d '\r' | tr '\n' ' '; }
for scale in 1.5 1.25 1.75; do
    for size in "520 260 1" "415 154 2"; do
        read -r stored_width stored_height first <<<"$size"
        folder="$work/scale-$scale-$stored_width"
        mkdir "$folder"
        fixture "$folder" "$stored_width" "$stored_height"
        sed -i -e '1s/.*/129\r/' -e '2s/.*/249\r/' -e '5s/.*/140\r/' "$folder/Bytetall.ini"
        for session in 1 2 3 4; do
            [ "$session" -ge "$first" ] && cp "$folder/Bytetall.ini" "$folder/read.ini"
            QT_SCALE_FACTOR=$scale start_program "$folder"
            close_program
            [ "$session" -lt "$first" ] || cmp -s read.ini Bytetall.ini ||
                fail "at scale $scale, session $session read $(header_lines read.ini)and wrote" \
                    "$(header_lines Bytetall.ini)"
        done
    done
done

echo "1 passed, 0 failed: window geometry"
