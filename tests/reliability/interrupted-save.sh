#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kills a program that saves the settings file in a loop (SIGKILL, at a
# random moment) ROUNDS times (default 1000), and checks after each kill that
# the file holds one of the two states it saves, whole, and that both states
# were seen across the kills.
#
# A save writes a temporary file beside the settings file and renames it over
# the old one; a kill between the two leaves that temporary file behind, as
# nothing but the killed process knew of it. One kill can leave one such
# file, never more, and never anything else.
#
#   tests/reliability/interrupted-save.sh SAVE-LOOP [ROUNDS [FILE]]
# FILE is the file saved, Bytetall.ini unless the watches' options file,
# Bytetall-watches.ini, is named.
set -euo pipefail
save_loop=$(realpath "$1")
rounds=${2:-1000}
name=${3:-Bytetall.ini}
loop_args=()
[ "$name" = Bytetall.ini ] || loop_args=("$name")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The loop does nothing but save, so nearly every kill lands inside one.
found_a=0
found_b=0
leftovers=0
for round in $(seq "$rounds"); do
    coproc LOOP { exec "$save_loop" "$work" "${loop_args[@]}"; }
    read -r ready <&"${LOOP[0]}"
    [ "$ready" = ready ] || fail "the save loop did not start"
    # Somewhere within the next few saves.
    sleep "0.0$(printf '%02d' $((RANDOM % 30)))"
    kill -KILL "$LOOP_PID"
    wait "$LOOP_PID" 2>/dev/null || true
    if cmp -s "$work/$name" "$work/A.expected"; then
        found_a=$((found_a + 1))
    elif cmp -s "$work/$name" "$work/B.expected"; then
        found_b=$((found_b + 1))
    else
        fail "round $round left a file that is neither state, $(stat -c %s "$work/$name") bytes"
    fi
    left=0
    for file in "$work"/*; do
        case ${file##*/} in
            "$name" | A.expected | B.expected) ;;
            "$name".??????)
                left=$((left + 1))
                rm -f "$file"
                ;;
            *) fail "round $round left a file of another name: ${file##*/}" ;;
        esac
    done
    [ "$left" -le 1 ] || fail "round $round left $left temporary files; one kill can leave one"
    leftovers=$((leftovers + left))
done
echo "$rounds kills: the file held the first state $found_a times, the second $found_b times;" \
    "$leftovers kills left their temporary file"
[ "$found_a" -gt 0 ] || fail "the first state was never seen"
[ "$found_b" -gt 0 ] || fail "the second state was never seen"
echo "$rounds passed, 0 failed: interrupted saves of $name"
