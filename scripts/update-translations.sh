#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Brings every translations/*.ts up to date with the texts of the source:
# new texts come in as unfinished, texts no longer in the source go. Run it
# after adding or changing a text the user sees, then translate the new ones
# (with Qt Linguist, or in the file itself). The folders are the ones
# CMakeLists.txt gives lupdate; cli/ is left out, its output staying English.
#   scripts/update-translations.sh [LANG...]   e.g. fr to start bytetally_fr.ts
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=/usr/lib/qt6/bin/lupdate
[ -x "$lupdate" ] || lupdate=$(command -v lupdate)
folders=(app browser core counting history settings shell ui watchlist)
shopt -s nullglob
files=(translations/bytetally_*.ts)
for lang in "$@"; do
    files+=("translations/bytetally_$lang.ts")
done
for ts in "${files[@]}"; do
    lang=${ts#translations/bytetally_}
    lang=${lang%.ts}
    "$lupdate" -silent -no-obsolete -locations none -source-language en -target-language "$lang" -I . \
        "${folders[@]}" -ts "$ts"
done
