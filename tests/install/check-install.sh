#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what the desktop needs:
# the program, the desktop entry and the AppStream file (both validated), and
# the icon, scalable and at every usual size, and the manual page.
#
#   tests/install/check-install.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=io.github.bytetally.Bytetally
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -x "$prefix/bin/bytetally" ] || fail "no program in bin/"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "AppStream file"
# The menu keeps its list in the user's configuration folder, and a file
# manager's "Open with" passes the folders chosen.
grep -q "^Exec=bytetally --user-settings %F$" "$prefix/share/applications/$id.desktop" ||
    fail "Exec line"
grep -q "^MimeType=inode/directory;$" "$prefix/share/applications/$id.desktop" || fail "MimeType line"
[ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -s "$png" ] || fail "no ${size}x${size} icon"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
man=$prefix/share/man/man1/bytetally.1.gz
[ -s "$man" ] || fail "no manual page in share/man/man1/"
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man" 2>&1 >/dev/null) || fail "man cannot show $man"
[ -z "$warnings" ] || fail "man warns about the installed page: $warnings"
zcat "$man" | grep -q '^\.SH OPTIONS$' || fail "the manual page has no OPTIONS"
echo "1 passed, 0 failed: install"
