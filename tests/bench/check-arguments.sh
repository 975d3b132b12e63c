#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmarks' command lines: --help prints the usage and succeeds; a bad
# command line prints a message and the usage on standard error, exits with
# status 2 and measures nothing.
#
#   tests/bench/check-arguments.sh BYTETALLY-BENCH BYTETALLY-HISTORY-BENCH
#                                  BYTETALLY-HISTORY-WINDOW-BENCH
set -uo pipefail
bench=$(realpath "$1")
history_bench=$(realpath "$2")
window_bench=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
: >"$work/file"
export QT_QPA_PLATFORM=offscreen

failed=0
passed=0
# expect STATUS PROGRAM ARGUMENT...: runs it in $work and checks the status,
# and where the usage goes: standard output alone for 0, standard error
# alone (after a "program: message" line) for 2.
expect() {
    local status=$1 program=$2
    shift 2
    local name
    name="$(basename "$program") $*"
    (cd "$work" && "$program" "$@" >"$work/out" 2>"$work/err")
    local got=$?
    local why=""
    if [ "$got" -ne "$status" ]; then
        why="exit status $got, not $status"
    elif [ "$status" -eq 0 ]; then
        grep -q '^usage: ' "$work/out" || why="no usage on standard output"
        [ -s "$work/err" ] && why="standard error: $(cat "$work/err")"
    else
        [ -s "$work/out" ] && why="standard output: $(cat "$work/out")"
        head -n 1 "$work/err" | grep -q "^$(basename "$program"): ." || why="no message first"
        grep -q '^usage: ' "$work/err" || why="no usage on standard error"
    fi
    if [ -n "$why" ]; then
        echo "FAIL: $name: $why" >&2
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
}

expect 0 "$bench" --help
expect 0 "$bench" -h
expect 0 "$bench" --help "$work/folder"
expect 2 "$bench"
expect 2 "$bench" --bogus "$work/folder"
expect 2 "$bench" -x "$work/folder"
expect 2 "$bench" "$work/missing"
expect 2 "$bench" "$work/folder" "$work/file"
expect 2 "$bench" "$work/folder" --slice
expect 2 "$bench" --slice abc "$work/folder"
expect 2 "$bench" --slice 0 "$work/folder"
expect 2 "$bench" --block -1 "$work/folder"
expect 2 "$bench" --passes 0 "$work/folder"
expect 2 "$bench" --passes 2x "$work/folder"
expect 2 "$bench" --single --parallel "$work/folder"
expect 2 "$bench" --change 10 "$work/folder"
expect 2 "$bench" --full "$work/folder"
expect 2 "$bench" --passes 2 --block 100 "$work/folder"
expect 2 "$bench" --single=yes "$work/folder"
expect 0 "$history_bench" --help
expect 2 "$history_bench" --bogus
expect 2 "$history_bench" --days
expect 2 "$history_bench" --dir "$work/file"
expect 0 "$window_bench" --help
expect 2 "$window_bench"
expect 2 "$window_bench" --bogus "$work/folder"
expect 2 "$window_bench" "$work/file"
expect 2 "$window_bench" "$work/folder"
expect 2 "$window_bench" --seed --rows 0 "$work/folder"
expect 2 "$window_bench" --seed --rows "$work/folder"

# A good command line still measures.
(cd "$work" && "$bench" --single "$work/folder" >"$work/out" 2>/dev/null)
if [ $? -eq 0 ] && grep -q "^total=0 enum=single .* dir=$work/folder$" "$work/out"; then
    passed=$((passed + 1))
else
    echo "FAIL: bytetally-bench --single $work/folder: $(cat "$work/out")" >&2
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed: bench arguments"
[ "$failed" -eq 0 ]
