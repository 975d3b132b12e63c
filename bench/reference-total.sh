# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benches that check a count's total.
#
# reference_total DIR: the bytes a count of DIR should find, by GNU find
# rather than the program's own walk: every non-folder once by device and
# inode, on DIR's own volume, links not followed.
reference_total() {
    find -P "$1" -xdev ! -type d -printf '%D %i %s\n' 2>/dev/null | sort -u |
        awk '{ sum += $3 } END { printf "%.0f\n", sum }'
}
