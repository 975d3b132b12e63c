#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program under Qt's Wayland platform, inside a weston of its own
# with the headless back end, as a KDE Plasma or GNOME session would run the
# program.
#
#   tests/e2e/wayland.sh TEST-PROGRAM [ARGUMENT...]
#
# No weston is a failure, not a skip: scripts/setup.sh installs it.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v weston >/dev/null || fail "weston is not installed (scripts/setup.sh installs it)"

# Weston's socket lives in the runtime directory, which must be the user's
# alone.
runtime=$(mktemp -d)
chmod 0700 "$runtime"
socket="bytetally-test-$$"
weston_pid=
program_pid=
stop() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

# No weston.ini of the machine's or the user's: the defaults only.
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
    --idle-time=0 --no-config --log="$runtime/weston.log" >"$runtime/weston.out" 2>&1 &
weston_pid=$!
# Up to a minute, for a loaded machine; a weston that dies ends the wait.
for _ in $(seq 600); do
    [ -S "$runtime/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
[ -S "$runtime/$socket" ] ||
    fail "weston did not start: $(cat "$runtime/weston.log" "$runtime/weston.out" 2>/dev/null)"

# In the background, so that a signal to this script stops it at once.
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland "$@" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
