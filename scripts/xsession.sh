# SPDX-License-Identifier: GPL-3.0-or-later
# A virtual X display with a light window manager, for running the real
# program in a real window (Xvfb and openbox, from Debian's packages).
# Source it, then: start_xsession [WIDTHxHEIGHTxDEPTH]; ...; stop_xsession.

# Ends a real-window check with what went wrong.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start_xsession() {
    local screen=${1:-1280x1024x24}
    XSESSION_DIR=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -ac \
        3>"$XSESSION_DIR/display" 2>"$XSESSION_DIR/xvfb.log" &
    XSESSION_XVFB=$!
    local tries
    for tries in $(seq 100); do
        [ -s "$XSESSION_DIR/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$XSESSION_DIR/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$XSESSION_DIR/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(cat "$XSESSION_DIR/display")"
    # Key events reach the program reliably only with a window manager that
    # gives the focus back after a dialog closes.
    openbox --sm-disable >"$XSESSION_DIR/openbox.log" 2>&1 &
    XSESSION_WM=$!
    for tries in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "openbox did not start" >&2
    return 1
}

# Starts "$@" (the program) in the session's display, in the background;
# its process id is XSESSION_PROGRAM, and stop_xsession ends it.
run_in_xsession() {
    "$@" &
    XSESSION_PROGRAM=$!
}

# Starts the program at $1 in the session, its output into the file $2,
# waits for its main window and gives it the focus: $main is the window.
start_main_window() {
    QT_QPA_PLATFORM=xcb run_in_xsession "$1" >"$2" 2>&1
    main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not appear"
    [ -n "$main" ] || fail "the main window did not appear"
    focus_window "$main" || fail "the main window did not get the focus"
}

stop_xsession() {
    # Each may have ended already; the rest must still be ended.
    local pid
    for pid in "${XSESSION_PROGRAM:-}" "${XSESSION_WM:-}" "${XSESSION_XVFB:-}"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null
    [ -n "${XSESSION_DIR:-}" ] && rm -rf "$XSESSION_DIR"
    XSESSION_PROGRAM=
    XSESSION_WM=
    XSESSION_XVFB=
    XSESSION_DIR=
}

# The id of the visible window titled exactly $1, once it is there. A search
# fails at once when a window goes while it looks (a box closing): it is
# asked again until the time is up.
wait_for_window() {
    local deadline=$((SECONDS + ${2:-15})) id
    while [ "$SECONDS" -le "$deadline" ]; do
        id=$(timeout $((deadline - SECONDS + 1)) xdotool search --sync --onlyvisible \
            --name "^$1\$" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Runs "$@" every tenth of a second until it succeeds, for up to ten seconds.
wait_until() {
    local tries
    for tries in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Runs "$@" every tenth of a second until it fails, for up to ten seconds.
wait_while() {
    local tries
    for tries in $(seq 100); do
        "$@" || return 0
        sleep 0.1
    done
    return 1
}

# Types the keys "$@" as a user would, whatever modifier looks held.
key() {
    xdotool key --clearmodifiers "$@"
}

# Waits until window id $1 has the keyboard focus: keys typed before would
# go to the window under it.
wait_for_focus_on() {
    local tries
    for tries in $(seq 100); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits until the window titled $1 is there and has the keyboard focus.
wait_for_focus() {
    local id
    id=$(wait_for_window "$1") || return 1
    [ -n "$id" ] || return 1
    wait_for_focus_on "$id"
}

# Gives window id $1 the keyboard focus, asking up to three times: a loaded
# window manager may pass over a request that comes while a dialog is still
# going away.
focus_window() {
    local attempt
    for attempt in 1 2 3; do
        xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
        wait_for_focus_on "$1" && return 0
    done
    return 1
}

# Waits until no visible window is titled exactly $1.
wait_for_no_window() {
    local tries
    for tries in $(seq 150); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Waits until window $1 looks the same in two grabs a little apart: the
# program has finished drawing what it was doing (counting, say).
wait_until_still() {
    local previous="" current tries
    for tries in $(seq 100); do
        sleep 0.3
        current=$(import -window "$1" rgb:- 2>/dev/null | md5sum)
        [ "$current" = "$previous" ] && return 0
        previous=$current
    done
    return 1
}

# For the screenshot scripts, with setup.sh sourced: installs what is
# missing, builds into $1/build unless BYTETALLY_NO_BUILD is set, and moves
# into a scratch folder, $work, which goes with the X session at the end.
enter_screenshot_folder() {
    ensure_packages $BYTETALLY_PACKAGES $BYTETALLY_TEST_PACKAGES
    [ -n "${BYTETALLY_NO_BUILD:-}" ] || build_into "$1/build"
    work=$(mktemp -d)
    trap 'stop_xsession; rm -rf "$work"' EXIT
    cd "$work"
}
