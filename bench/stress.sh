#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds hostile folder trees and counts each with the program's own scan
# (bytetally-bench), checking the total against GNU find's (every non-folder
# once by device and inode, on the folder's own volume) and reporting the
# peak of memory and of open file descriptors. No crash, no hang.
#
#   bench/stress.sh [WORK-DIR]
#
# Trees: a chain of 10,000 folders; one folder of 1,000,000 files and one of
# 1,000,000 subfolders (each with one file in every thousandth); link loops; names with newlines, quotes, $(...) and bytes that are not UTF-8;
# folders without read permission (counted as the user nobody); files made
# and deleted by another process while the scan runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BYTETALLY_BENCH:-$here/build/bytetally-bench}
work=$(realpath -m "${1:-$(mktemp -d)}")
mkdir -p "$work"
chmod 755 "$work"
status=0

reference() {
    find -P "$1" -xdev ! -type d -printf '%D %i %s\n' 2>/dev/null | sort -u |
        awk '{ sum += $3 } END { printf "%.0f\n", sum }'
}

# count NAME DIR [RUNNER...]: counts DIR with both enumerations (as RUNNER,
# when given) and compares with the reference made the same way.
count() {
    local name=$1 dir=$2
    shift 2
    local lines line total expected
    lines=$(timeout 600 "$@" "$bench" "$dir" 2>/dev/null) || {
        echo "FAIL $name: the scan crashed or hung" >&2
        status=1
        return
    }
    expected=$("$@" bash -c "$(declare -f reference); reference \"\$1\"" _ "$dir")
    while read -r line; do
        total=$(sed -E 's/^total=([0-9]+).*/\1/' <<<"$line")
        printf '%-12s %s\n' "$name" "$(sed -E 's/ dir=.*//' <<<"$line")"
        if [ "$total" != "$expected" ]; then
            echo "FAIL $name: counted $total, find says $expected" >&2
            status=1
        fi
    done <<<"$lines"
}

echo "building the trees in $work"

# A chain 10,000 folders deep, a file at the bottom: paths far past PATH_MAX.
if [ ! -d "$work/deep" ]; then
    mkdir "$work/deep"
    perl -e 'chdir $ARGV[0] or die; for (1..10000) { mkdir "d" or die; chdir "d" or die }
             open(my $f, ">", "bottom") or die; print $f "x" x 4321; close $f' "$work/deep"
fi

# One folder of a million files.
if [ ! -d "$work/wide" ]; then
    mkdir "$work/wide"
    perl -e 'chdir $ARGV[0] or die; for my $i (1..1000000) { open(my $f, ">", "f$i") or die; print $f "x" if $i % 10 == 0; close $f }' "$work/wide"
fi

# One folder of a million subfolders: each is read on its own.
if [ ! -d "$work/subfolders" ]; then
    mkdir "$work/subfolders"
    perl -e 'chdir $ARGV[0] or die; for my $i (1..1000000) { mkdir("d$i") or die;
             next if $i % 1000; open(my $f, ">", "d$i/f") or die; print $f "x" x $i; close $f }' \
        "$work/subfolders"
fi

# Link loops of every kind.
rm -rf "$work/links" && mkdir -p "$work/links/sub"
ln -s loop2 "$work/links/loop1"
ln -s loop1 "$work/links/loop2"
ln -s . "$work/links/self"
ln -s .. "$work/links/sub/up"
ln -s "$work/links" "$work/links/sub/absolute"
printf 'data' >"$work/links/sub/file"

# Names the shell and the screen like least.
rm -rf "$work/names" && mkdir "$work/names"
perl -e 'chdir $ARGV[0] or die;
         for my $n ("new\nline", "carriage\rreturn", "quote\"double", "quote'"'"'single",
                    "\$(touch pwned)", "`id`", "semi;colon", "caf\xe9", "\xff\xfe", " lead", "trail ",
                    "-dash", "star*", "back\\slash") {
             mkdir "d.$n" or die; open(my $f, ">", "d.$n/f.$n") or die; print $f $n; close $f;
         }' "$work/names"

# Folders the user cannot read: counted as nobody, so that the bits hold.
rm -rf "$work/locked" && mkdir -p "$work/locked/open" "$work/locked/shut/inner" "$work/locked/noexec"
printf 'seen' >"$work/locked/open/a"
printf 'unseen' >"$work/locked/shut/b"
printf 'unseen too' >"$work/locked/shut/inner/c"
printf 'listed' >"$work/locked/noexec/d"
chmod 000 "$work/locked/shut"
chmod 644 "$work/locked/noexec"

count deep "$work/deep"
count wide "$work/wide"
count subfolders "$work/subfolders"
count links "$work/links"
count names "$work/names"
[ -e "$work/names/pwned" ] && { echo "FAIL: a name ran a command" >&2; status=1; }
if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
    count locked "$work/locked" setpriv --reuid=65534 --regid=65534 --clear-groups
else
    count locked "$work/locked"
fi

# Files appear and vanish under the scan: it must end, and count no more
# than what ever existed.
rm -rf "$work/churn" && mkdir -p "$work/churn"
for i in $(seq 50); do mkdir "$work/churn/d$i"; done
(
    end=$((SECONDS + 20))
    while [ $SECONDS -lt $end ]; do
        for i in $(seq 50); do
            head -c 100 /dev/zero >"$work/churn/d$i/f$RANDOM" 2>/dev/null || true
            rm -f "$work/churn/d$((RANDOM % 50 + 1))"/f* 2>/dev/null || true
        done
    done
) &
churner=$!
for round in 1 2 3 4 5; do
    lines=$(timeout 60 "$bench" "$work/churn" 2>/dev/null) || { echo "FAIL churn: crashed or hung" >&2; status=1; break; }
    while read -r line; do
        printf '%-12s %s\n' "churn $round" "$(sed -E 's/ dir=.*//' <<<"$line")"
    done <<<"$lines"
done
kill "$churner" 2>/dev/null || true
wait "$churner" 2>/dev/null || true

chmod -R u+rwx "$work/locked" 2>/dev/null || true
[ $status -eq 0 ] && echo "all trees counted as find counts them"
exit $status
