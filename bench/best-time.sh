# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benches that time a command several times.
#
# best ROUNDS SCRATCH-FOLDER COMMAND...: the best wall time of ROUNDS runs
# of COMMAND, in seconds.
best() {
    local rounds=$1 scratch=$2 best="" t
    shift 2
    for _ in $(seq "$rounds"); do
        /usr/bin/time -o "$scratch/time" -f %e "$@" >/dev/null 2>&1 || true
        t=$(tail -1 "$scratch/time")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    echo "$best"
}
