#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package from the build as scripts/package.sh does, in a
# scratch folder of its own, and holds it to lintian: any error or warning
# fails. The changelog it carries names the package's own version.
#
#   tests/install/check-lintian.sh BUILD-DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh lists it)"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(tail -n 5 "$scratch/cpack.log")"
deb=$(ls "$scratch"/bytetally_*.deb)

version=$(dpkg-deb -f "$deb" Version)
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
changelog=$scratch/unpacked/usr/share/doc/bytetally/changelog.gz
[ -s "$changelog" ] || fail "no usr/share/doc/bytetally/changelog.gz"
first=$(zcat "$changelog" | head -n 1)
[[ $first == "bytetally ($version) "* ]] ||
    fail "the changelog's first entry is '$first', not version $version"

# Root is told it should not run lintian; that is no finding of the package's.
status=0
findings=$(lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>&1) || status=$?
findings=$(grep -v '^running with root privileges is not recommended!$' <<<"$findings" || true)
[ "$status" -eq 0 ] || fail "lintian (exit status $status): $findings"
! grep -q '^[EW]: ' <<<"$findings" || fail "lintian: $findings"
echo "1 passed, 0 failed: lintian"
