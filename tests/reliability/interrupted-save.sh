#!/usr/bin/env bash
# Kills a program that saves the settings file in a loop (SIGKILL, at a
# random moment) ROUNDS times (default 1000), and checks after each kill that
# the file holds one of the two states it saves, whole.
#
#   tests/reliability/interrupted-save.sh SAVE-LOOP [ROUNDS]
set -euo pipefail
save_loop=$(realpath "$1")
rounds=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The loop does nothing but save, so nearly every kill lands inside one.
found_a=0
found_b=0
for round in $(seq "$rounds"); do
    coproc LOOP { exec "$save_loop" "$work"; }
    read -r ready <&"${LOOP[0]}"
    [ "$ready" = ready ] || { echo "FAIL: the save loop did not start" >&2; exit 1; }
    # Somewhere within the next few saves.
    sleep "0.0$(printf '%02d' $((RANDOM % 30)))"
    kill -KILL "$LOOP_PID"
    wait "$LOOP_PID" 2>/dev/null || true
    if cmp -s "$work/Bytetall.ini" "$work/A.expected"; then
        found_a=$((found_a + 1))
    elif cmp -s "$work/Bytetall.ini" "$work/B.expected"; then
        found_b=$((found_b + 1))
    else
        echo "FAIL: round $round left a file that is neither state, $(stat -c %s "$work/Bytetall.ini") bytes" >&2
        exit 1
    fi
done
leftovers=$(find "$work" -name 'Bytetall.ini?*' | wc -l)
echo "$rounds kills: the file held the first state $found_a times, the second $found_b times;" \
    "$leftovers temporary files left behind"
echo "$rounds passed, 0 failed: interrupted saves"
