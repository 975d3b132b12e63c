#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the tree says its licence in its first lines, the
# same one as LICENSE.
#   tests/install/check-licence.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: check-licence.sh SOURCE_DIR}
cd "$src"
grep -q 'GNU GENERAL PUBLIC LICENSE' LICENSE && grep -q 'Version 3, 29 June 2007' LICENSE ||
    { echo "FAIL: LICENSE is not the GPL, version 3" >&2; exit 1; }
missing=()
while IFS= read -r -d '' file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || missing+=("$file")
done < <(find . -path ./build -prune -o -path './build-*' -prune -o -path ./tests/fuzz/corpus -prune \
    -o -path ./tests/fuzz/regressions -prune -o -path ./.git -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name 'CMakeLists.txt' -o -name '*.cmake' \
    -o -name run -o -name test \) -print0)
if [ ${#missing[@]} -gt 0 ]; then
    printf 'FAIL: no SPDX licence line in %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "1 passed, 0 failed: licence"
