#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every translations/*.ts is up to date with the source and complete: lupdate
# run on a copy changes nothing (no new text, none gone), and no message is
# left unfinished. A text added to the windows must be translated too.
#   tests/translations/check-translations.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: check-translations.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tree without its build folders, which may be large.
mkdir "$work/src"
for entry in "$src"/*; do
    case $(basename "$entry") in build*) continue ;; esac
    cp -r "$entry" "$work/src/"
done
"$work/src/scripts/update-translations.sh"
shopt -s nullglob
failed=0
checked=0
for ts in "$src"/translations/*.ts; do
    name=translations/$(basename "$ts")
    checked=$((checked + 1))
    if ! diff -u "$ts" "$work/src/$name" >"$work/diff"; then
        echo "FAIL: $name is not up to date with the source (run scripts/update-translations.sh):" >&2
        cat "$work/diff" >&2
        failed=1
    fi
    if grep -n 'type="unfinished"\|type="vanished"\|type="obsolete"' "$work/src/$name" >&2; then
        echo "FAIL: $name has texts without a finished translation" >&2
        failed=1
    fi
done
[ "$checked" -gt 0 ] || { echo "FAIL: no translations/*.ts" >&2; exit 1; }
[ "$failed" -eq 0 ] || exit 1
echo "$checked passed, 0 failed: translations"
