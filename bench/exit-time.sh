#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How long the real program takes to end after Esc while it watches DIR, its
# change tracker's tree built and passes coming every second, on a quiet
# machine and with every core busy.
#
#   bench/exit-time.sh DIR [ROUNDS] [PROGRAM]
#
# Each round starts the program (under Xvfb and openbox) on a settings file
# of its own watching DIR with an interval of one second, waits until the
# passes are the tracker's (the read-ahead workers have stood still for three
# seconds) and the tracker's thread is at work on an update (up to ten
# seconds; a tree within the watch budget and unchanged may give it
# nothing to do), then types Esc and times the process's end; once quiet,
# once with one `yes` per core at normal priority started a second before
# the key (WAYS="quiet loaded" by default). Each line tells whether the
# tracker's thread was at work at the key, and whether the settings file
# was written at the close.
set -euo pipefail
dir=$(realpath "${1:?usage: bench/exit-time.sh DIR [ROUNDS] [PROGRAM]}")
rounds=${2:-3}
ways=${WAYS:-quiet loaded}
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${3:-$here/build/bytetally}")
source "$here/scripts/xsession.sh"

work=$(mktemp -d)
load=()
stop_load() {
    [ ${#load[@]} -gt 0 ] || return 0
    kill "${load[@]}" 2>/dev/null || true
    wait "${load[@]}" 2>/dev/null || true
    load=()
}
trap 'stop_load; stop_xsession; rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# Processor ticks the threads at the lowest priority have taken, but the one
# given: the read-ahead workers.
workers_ticks() {
    local task fields total=0
    for task in /proc/"$1"/task/*; do
        [ "${task##*/}" = "$2" ] && continue
        fields=$(sed -E 's/.*\) //' "$task/stat" 2>/dev/null) || continue
        read -r -a f <<<"$fields"
        [ "${f[38]}" = 3 ] && total=$((total + f[11] + f[12]))
    done
    echo "$total"
}

# The tracker's thread: the idle-priority thread that has taken the most
# processor time once the first pass is over.
tracker_thread() {
    local task fields best="" most=-1 ticks
    for task in /proc/"$1"/task/*; do
        fields=$(sed -E 's/.*\) //' "$task/stat" 2>/dev/null) || continue
        read -r -a f <<<"$fields"
        [ "${f[38]}" = 3 ] || continue
        ticks=$((f[11] + f[12]))
        if [ "$ticks" -gt "$most" ]; then
            most=$ticks
            best=${task##*/}
        fi
    done
    echo "$best"
}

thread_state() { sed -E 's/.*\) (.).*/\1/' "/proc/$1/task/$2/stat"; }

# Waits until thread $2 of process $1 runs or waits for a processor.
wait_for_work() {
    local tries
    for tries in $(seq 500); do
        [ "$(thread_state "$1" "$2")" = R ] && return 0
        sleep 0.02
    done
    return 1
}

# Waits until the passes are the tracker's: the workers stand still.
wait_for_tracked_passes() {
    local pid=$1 tracker before after still=0 tries
    for tries in $(seq 600); do
        sleep 1
        tracker=$(tracker_thread "$pid")
        after=$(workers_ticks "$pid" "$tracker")
        if [ "${before:-}" = "$after" ]; then
            still=$((still + 1))
            [ "$still" -ge 3 ] && return 0
        else
            still=0
        fi
        before=$after
    done
    return 1
}

start_xsession
xdotool mousemove 0 0
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "watching $dir, $(nproc) cores; program $program"
for round in $(seq "$rounds"); do
    for way in $ways; do
        settings=$work/Bytetall.ini
        {
            printf '%s\r\n' 40 30 500 300 200 1 0 0 0 0
            printf '"%s","watched",""\r\n' "$dir"
        } >"$settings"
        run_in_xsession "$program" --settings "$settings"
        pid=$XSESSION_PROGRAM
        main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not appear"
        wait_for_tracked_passes "$pid" || fail "the passes never became the tracker's"
        tracker=$(tracker_thread "$pid")
        if [ "$way" = loaded ]; then
            for _ in $(seq "$(nproc)"); do
                yes >/dev/null &
                load+=($!)
            done
            sleep 1
        fi
        focus_window "$main" || fail "the main window did not get the focus"
        rm -f "$settings"
        wait_for_work "$pid" "$tracker" || true
        state=$(thread_state "$pid" "$tracker")
        start=$(now_ns)
        key Escape
        wait "$pid" || true
        took=$(($(now_ns) - start))
        XSESSION_PROGRAM=
        stop_load
        saved=no
        [ -s "$settings" ] && saved=yes
        printf 'round %d %-7s exit %5d ms after Esc (tracker thread %s at the key; settings saved: %s)\n' \
            "$round" "$way" $((took / 1000000)) \
            "$([ "$state" = R ] && echo "at work" || echo "waiting")" "$saved"
    done
done
