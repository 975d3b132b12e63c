#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The commands without a window load no GUI library: neither linked (the
# program's NEEDED entries) nor loaded while they run (the dynamic loader's
# own record, which also sees a library opened at run time). Each command
# runs as a user types it, with and without a display.
#
#   tests/cli/windowless-libraries.sh PATH-TO-BYTETALLY
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
gui='libQt6(Gui|Widgets|Charts|OpenGL|OpenGLWidgets|DBus|Network|XcbQpa)\.so|libX11|libxcb\.|libEGL|libGLX|libfontconfig|libfreetype|libdbus-1'

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf found no NEEDED entry in $program"
! grep -E "$gui" <<<"$needed" >&2 || fail "$program links a GUI library"

mkdir -p "$work/list" "$work/folder/sub"
head -c 1000 /dev/zero >"$work/folder/sub/file"
settings=$work/list/Bytetall.ini
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    printf '"%s","Watched",""\r\n' "$work/folder"
} >"$settings"

# NAME|EXPECTED-STATUS|ARGUMENTS (split at spaces)
cases=(
    "version|0|--version"
    "help|0|--help"
    "usage error|2|--no-such-option"
    "count of a folder|0|--count $work/folder"
    "count as JSON|0|--count --json $work/folder"
    "count with an exclusion|0|--count --exclude sub $work/folder"
    "count to Prometheus|0|--count --prometheus $work/out.prom $work/folder"
    "history on, then a count|0|--count --history on --settings $settings"
    "a count into the history|0|--count --settings $settings"
    "history export|0|--export-history $work/history.csv --settings $settings"
    "history off|0|--count --history off --settings $settings"
    "nothing to count|2|--count --settings $work/list/missing.ini"
)
passed=0
for display in none offscreen; do
    for entry in "${cases[@]}"; do
        IFS='|' read -r name expected arguments <<<"$entry"
        log=$work/loader
        rm -f "$log".*
        status=0
        # shellcheck disable=SC2086 # the arguments are words
        if [ "$display" = none ]; then
            env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_DEBUG=libs LD_DEBUG_OUTPUT="$log" \
                "$program" $arguments >/dev/null 2>"$work/stderr" || status=$?
        else
            env QT_QPA_PLATFORM=offscreen LD_DEBUG=libs LD_DEBUG_OUTPUT="$log" \
                "$program" $arguments >/dev/null 2>"$work/stderr" || status=$?
        fi
        [ "$status" -eq "$expected" ] ||
            fail "$name ($display): exit status $status, not $expected: $(cat "$work/stderr")"
        loaded=$(cat "$log".* 2>/dev/null | grep 'calling init:' || true)
        grep -q 'libQt6Core' <<<"$loaded" || fail "$name ($display): no record of the libraries loaded"
        if grep -E "$gui" <<<"$loaded" >&2; then
            fail "$name ($display): the libraries above were loaded"
        fi
        passed=$((passed + 1))
    done
done
[ -s "$work/history.csv" ] || fail "the history export wrote nothing"
grep -q 'bytetally_folder_size_bytes' "$work/out.prom" || fail "the Prometheus file holds no size"
echo "$passed passed, 0 failed: windowless-libraries"
