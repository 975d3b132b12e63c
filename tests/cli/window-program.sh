#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `bytetally` hands the window's command lines to the window program found
# relative to its own file: the same process, arguments and environment; a
# relocated install finds its own, through a link too; PATH and the current
# folder are never searched; and without the window program it says so and
# exits with status 1. A stand-in for the window program records what it was
# given.
#
#   tests/cli/window-program.sh PATH-TO-BYTETALLY
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# An install moved elsewhere: bin/ and the window program's folder beside it.
install=$work/moved
mkdir -p "$install/bin" "$install/libexec/bytetally"
cp "$program" "$install/bin/bytetally"
stand_in=$install/libexec/bytetally/bytetally
cat >"$stand_in" <<STAND_IN
#!/bin/sh
{ echo "pid \$\$"; echo "marker \$BYTETALLY_TEST_MARKER"; for a in "\$@"; do echo "argument \$a"; done; } \
    >"$work/started"
exit 7
STAND_IN
chmod +x "$stand_in"

# Waits for PID, at most 30 seconds (a window that opened would stay), and
# sets `status` to its exit status.
wait_bounded() {
    local pid=$1 waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        fail "the program was still running after 30 seconds"
    fi
    status=0
    wait "$pid" || status=$?
}

# Starts LAUNCHER with a display and the arguments given; the stand-in's
# record must name the launcher's process and carry the arguments.
check_start() {
    local launcher=$1
    shift
    rm -f "$work/started"
    BYTETALLY_TEST_MARKER=kept QT_QPA_PLATFORM=offscreen "$launcher" "$@" >/dev/null 2>&1 &
    local pid=$!
    wait_bounded "$pid"
    [ "$status" -eq 7 ] || fail "$launcher: exit status $status, not the window program's 7"
    [ -s "$work/started" ] || fail "$launcher did not start the window program"
    grep -qx "pid $pid" "$work/started" || fail "$launcher: the window program ran in another process"
    grep -qx "marker kept" "$work/started" || fail "$launcher: the environment was not passed on"
    local expected=""
    for a in "$@"; do
        expected+="argument $a"$'\n'
    done
    [ "$(grep '^argument ' "$work/started")" = "${expected%$'\n'}" ] ||
        fail "$launcher: arguments $(grep '^argument ' "$work/started" | tr '\n' ' ')"
}
check_start "$install/bin/bytetally" "$work/a folder" --user-settings --history on
mkdir "$work/elsewhere"
ln -s "$install/bin/bytetally" "$work/elsewhere/bt"
check_start "$work/elsewhere/bt" "$work"
# Started by its name through PATH, from another folder.
(cd "$work/elsewhere" && PATH=$install/bin:$PATH check_start bytetally .)

# Where no /proc is mounted (a chroot), the name the program was started
# by tells where it is. A mount namespace of the test's own hides /proc.
if unshare --mount --propagation private true 2>/dev/null; then
    rm -f "$work/started"
    # shellcheck disable=SC2016 # expanded by the inner shell
    BYTETALLY_TEST_MARKER=kept QT_QPA_PLATFORM=offscreen unshare --mount --propagation private \
        sh -c 'mount -t tmpfs none /proc && exec "$0" "$@"' "$install/bin/bytetally" "$work" \
        >/dev/null 2>"$work/err" &
    pid=$!
    wait_bounded "$pid"
    [ "$status" -eq 7 ] || fail "with no /proc: exit status $status, not 7: $(cat "$work/err")"
    grep -qx "pid $pid" "$work/started" || fail "with no /proc: the window program ran in another process"
    grep -qx "argument $work" "$work/started" || fail "with no /proc: the arguments were not passed on"
else
    echo "note: no mount namespace here; the start with no /proc is not checked" >&2
fi

# A launcher with no window program beside it, started from the folder
# above the stand-in's and with that folder in PATH: neither is searched.
mkdir -p "$work/lone/bin"
cp "$program" "$work/lone/bin/bytetally"
expected_path=$work/lone/bin/../libexec/bytetally/bytetally
for display in QT_QPA_PLATFORM=offscreen DISPLAY=:99; do
    rm -f "$work/started"
    status=0
    (cd "$install/bin" && env "$display" PATH="$install/libexec/bytetally:$PATH" \
        "$work/lone/bin/bytetally" "$work") >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "without the window program ($display): exit status $status, not 1"
    [ ! -e "$work/started" ] || fail "a window program was found through PATH or the current folder"
    [ "$(cat "$work/err")" = "bytetally: cannot start the window: $expected_path: No such file or directory." ] ||
        fail "without the window program ($display): '$(cat "$work/err")'"
    [ ! -s "$work/out" ] || fail "without the window program: output '$(cat "$work/out")'"
done

# A window program that cannot be run.
chmod -x "$stand_in"
status=0
QT_QPA_PLATFORM=offscreen "$install/bin/bytetally" >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "with a window program that cannot run: exit status $status, not 1"
[ "$(cat "$work/err")" = "bytetally: cannot start the window: $install/bin/../libexec/bytetally/bytetally: Permission denied." ] ||
    fail "with a window program that cannot run: '$(cat "$work/err")'"

# The commands without a window never need it.
"$work/lone/bin/bytetally" --version >/dev/null || fail "--version needs the window program"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/lone/bin/bytetally" --count "$work/elsewhere" \
    >/dev/null || fail "--count needs the window program"
echo "1 passed, 0 failed: window-program"
