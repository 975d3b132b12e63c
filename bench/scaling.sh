#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How a count of DIR scales with the processors. For 2, 4, 8 and all the
# processors this script may run on (those of them there are), each under
# taskset: the program's bench count (bytetally-bench --parallel), the bare
# parallel walk (bytetally-bare-walk, the floor), du -sb, gdu and
# `bytetally --count` as a whole process.
#
#   bench/scaling.sh [--cold] [--rounds N] [--cores "2 4 8 15"] DIR
#
# Each figure is the median of ROUNDS runs (default 5), the tools taking
# turns, after one warm-up run of each. The bench and the bare walk are
# timed by the walls they report (the count alone); du, gdu and bytetally
# --count as whole processes, start and exit included. One table per core
# count: each tool's median wall and its ratio to du's, the bench's ratio
# to the bare walk's, the busy= and ready_mean= fields of the bench's
# median run when it has them, and whether every bench total equals the
# reference (bench/reference-total.sh); the exit status is 1 when one
# does not. gdu is left out, with a note, where it is not installed.
#
# --cold drops the page, dentry and inode caches before every run (no
# warm-up then, 3 rounds by default). That needs root and a writable
# /proc/sys; where the kernel refuses, the script says so and exits 0.
#
# BYTETALLY_BENCH, BYTETALLY_BARE_WALK and BYTETALLY_PROGRAM name other
# builds of the three programs, to set a baseline beside this one.
set -euo pipefail
usage="usage: bench/scaling.sh [--cold] [--rounds N] [--cores \"2 4 8 15\"] DIR"
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/reference-total.sh"
bench=${BYTETALLY_BENCH:-$here/build/bytetally-bench}
bare=${BYTETALLY_BARE_WALK:-$here/build/bytetally-bare-walk}
program=${BYTETALLY_PROGRAM:-$here/build/bytetally}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

cold=0 rounds="" cores="" dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cold) cold=1 ;;
        --rounds) rounds=${2:?$usage}; shift ;;
        --cores) cores=${2:?$usage}; shift ;;
        -*) echo "$usage" >&2; exit 2 ;;
        *) dir=$1 ;;
    esac
    shift
done
[ -n "$dir" ] || { echo "$usage" >&2; exit 2; }
[ -d "$dir" ] || { echo "scaling.sh: $dir is not a folder" >&2; exit 2; }
rounds=${rounds:-$((cold ? 3 : 5))}

drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; }
if [ "$cold" = 1 ] && ! drop_caches 2>/dev/null; then
    echo "scaling.sh: --cold needs to drop the kernel's caches (root, and /proc/sys" \
        "writable); it cannot here, so nothing was measured."
    exit 0
fi

# The processors this script may run on, one a line, from its affinity mask.
allowed_cpus() {
    sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
        awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }'
}
mapfile -t cpus < <(allowed_cpus)
usable=${#cpus[@]}

# ranges: the processor numbers on standard input, ascending, as taskset's
# list (0-3,8).
ranges() {
    awk 'function flush() { out = out (out == "" ? "" : ",") (first == last ? first : first "-" last) }
        NR == 1 { first = last = $1; next }
        $1 == last + 1 { last = $1; next }
        { flush(); first = last = $1 }
        END { if (NR) flush(); print out }'
}
cores=${cores:-"2 4 8 $usable"}

tools=(bench bare du)
if command -v gdu >/dev/null; then
    tools+=(gdu)
else
    echo "note: gdu is not installed (apt-get install gdu); its column is left out."
fi
tools+=(program)
declare -A label=([bench]="bytetally-bench" [bare]="bare walk" [du]="du -sb" [gdu]="gdu"
    [program]="bytetally --count")

field() { sed -nE "s/.*(^| )$1=([^ ]*).*/\2/p" <<<"$2"; }

# run TOOL CPUS: runs TOOL once on CPUS; prints its wall in seconds, then
# its output line for the bench.
run() {
    local tool=$1 on=$2 line start end
    [ "$cold" = 1 ] && drop_caches
    start=$EPOCHREALTIME
    case "$tool" in
        bench) line=$(taskset -c "$on" "$bench" --parallel "$dir" 2>/dev/null | tail -1) ;;
        bare) line=$(taskset -c "$on" "$bare" --threads "$threads" "$dir" 2>/dev/null) ;;
        du) taskset -c "$on" du -sb "$dir" >/dev/null 2>&1 || true ;;
        gdu) taskset -c "$on" gdu -n -p "$dir" >/dev/null 2>&1 || true ;;
        program) taskset -c "$on" "$program" --count "$dir" >/dev/null 2>&1 || true ;;
    esac
    end=$EPOCHREALTIME
    case "$tool" in
        bench | bare) field wall "$line"; echo "$line" ;;
        *) awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' ;;
    esac
}

# ratio A B: A / B to three places, "-" when B took no measurable time.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "-" }'
}

# median: of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2);
        printf "%.3f\n", NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

echo "reference total (GNU find): computing..."
reference=$(reference_total "$dir")
echo "reference total: $reference bytes"
uptime
status=0
for n in $cores; do
    if [ "$n" -gt "$usable" ] || [ "$n" -lt 1 ]; then
        echo "note: $n cores skipped, this script may run on $usable."
        continue
    fi
    on=$(printf '%s\n' "${cpus[@]:0:$n}" | ranges)
    threads=$n
    declare -A walls=() lines=()
    if [ "$cold" = 0 ]; then
        for tool in "${tools[@]}"; do run "$tool" "$on" >/dev/null; done
    fi
    wrong=0
    for _ in $(seq "$rounds"); do
        for tool in "${tools[@]}"; do
            { read -r wall; read -r line || true; } < <(run "$tool" "$on")
            walls[$tool]+="$wall "
            if [ "$tool" = bench ]; then
                lines[$wall]=$line
                [ "$(field total "$line")" = "$reference" ] || wrong=$((wrong + 1))
            fi
        done
    done

    declare -A med=()
    for tool in "${tools[@]}"; do
        med[$tool]=$(tr ' ' '\n' <<<"${walls[$tool]}" | grep . | median)
    done
    # The bench's own median run, the lower middle one when there are two.
    middle=$(tr ' ' '\n' <<<"${walls[bench]}" | grep . | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    extra=""
    for key in busy ready_mean; do
        value=$(field "$key" "${lines[$middle]:-}")
        [ -n "$value" ] && extra+=" $key=$value"
    done

    echo
    echo "== $n cores (taskset -c $on), $([ "$cold" = 1 ] && echo cold || echo warm)," \
        "median of $rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-18s %9s %7s\n' tool wall_s "/du"
    for tool in "${tools[@]}"; do
        printf '%-18s %9.3f %7s' "${label[$tool]}" "${med[$tool]}" "$(ratio "${med[$tool]}" "${med[du]}")"
        if [ "$tool" = bench ]; then
            printf '   bench/bare=%s%s' "$(ratio "${med[bench]}" "${med[bare]}")" "$extra"
        fi
        printf '\n'
    done
    if [ "$wrong" = 0 ]; then
        echo "total check: ok, every bench run counted $reference bytes"
    else
        echo "total check: FAILED, $wrong of $rounds bench runs did not count $reference bytes"
        status=1
    fi
    unset walls lines med
done
exit $status
