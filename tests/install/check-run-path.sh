#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built programs carry no run path: every library they link is static or
# in the system's folders, and an empty entry in one would have the loader
# look for libraries in whatever folder a program is started from.
#   tests/install/check-run-path.sh PROGRAM...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check-run-path.sh PROGRAM..." >&2; exit 2; }
status=0
for program in "$@"; do
    dynamic=$(readelf -d "$program") || { echo "FAIL: readelf cannot read $program" >&2; exit 1; }
    if grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic" >&2; then
        echo "FAIL: $program has a run path" >&2
        status=1
    fi
done
exit $status
