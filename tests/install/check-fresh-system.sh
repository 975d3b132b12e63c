#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package on a fresh Debian 12 whose file manager is PCManFM, which offers
# no org.freedesktop.FileManager1 service: installing Bytetally must leave
# PCManFM the opener of folders, for xdg-mime, GIO and xdg-open alike, and
# Explore must open the folder in PCManFM, never in a second Bytetally.
#
#   tests/install/check-fresh-system.sh BUILD-DIR
#
# The system is made once with debootstrap from the Debian mirror this
# machine's apt uses (or BYTETALLY_DEBIAN_MIRROR) and kept in
# BUILD-DIR/fresh-system; each run installs the package built from BUILD-DIR
# into it and purges it again afterwards. Without root, debootstrap or a
# reachable mirror the check is skipped (exit status 77).
set -euo pipefail
build=$(realpath "$1")
source "$(dirname "$0")/../../scripts/xsession.sh"

skip() {
    echo "SKIP: $*"
    exit 77
}

# The packages of the fresh system: a file manager, the desktop's tools for
# file types (xdg-mime asks file(1)) and openers, and a session bus.
packages=xdg-utils,desktop-file-utils,shared-mime-info,file,pcmanfm,libglib2.0-bin,dbus-daemon
cache=$build/fresh-system
root=$cache/root

[ "$(id -u)" -eq 0 ] || skip "making and entering a fresh system needs root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"

# The first Debian 12 mirror of apt's sources, in either format.
debian_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }
             /^$/ { uri = "" }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' "$file"
    done
}

# The fresh system, made anew when missing or made with other packages.
if [ "$(cat "$cache/made-with" 2>/dev/null)" != "$packages" ]; then
    mirror=${BYTETALLY_DEBIAN_MIRROR:-$(debian_mirror | head -n 1)}
    [ -n "$mirror" ] || skip "apt names no Debian 12 mirror"
    curl -fsS --max-time 30 -o /dev/null "$mirror/dists/bookworm/Release" ||
        skip "the Debian mirror $mirror cannot be reached"
    rm -rf "$cache"
    mkdir -p "$cache"
    echo "Making a fresh Debian 12 in $root (some minutes)"
    debootstrap --variant=minbase --include="$packages" bookworm "$root" "$mirror" \
        >"$cache/debootstrap.log" 2>&1 || fail "debootstrap failed: $(tail -n 5 "$cache/debootstrap.log")"
    echo "$packages" >"$cache/made-with"
fi

# A command in the fresh system, with a fresh root's environment (dpkg needs
# the sbin folders).
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
in_system() {
    chroot "$root" env -i HOME=/root PATH="$path" LANG=C.UTF-8 "$@"
}

# Stand-ins for the programs an opener may start, which note how they were
# started: xdg-open finds them first on the PATH.
log=/tmp/started.log
fake() {
    printf '#!/bin/sh\necho "%s $*" >>%s\n' "$1" "$log" >"$root/usr/local/bin/$1"
    chmod +x "$root/usr/local/bin/$1"
}

cleanup() {
    [ -n "${bus:-}" ] && kill "$bus" 2>/dev/null
    stop_xsession
    rm -f "$root/usr/local/bin/pcmanfm" "$root/usr/local/bin/bytetally" "$root$log"
    rm -rf "$root/tmp/bytetally-check" "$root/root/.config/mimeapps.list"
    in_system dpkg --purge bytetally >/dev/null 2>&1 || true
    return 0
}
trap cleanup EXIT
cleanup
[ ! -e "$root/usr/bin/bytetally" ] || fail "an earlier install of the package could not be purged"

cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/bytetally_*_amd64.deb)
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/tmp/bytetally-check"
cp "$deb" "$root/tmp/bytetally-check/bytetally.deb"
in_system apt-get update -qq >/dev/null || skip "the fresh system cannot reach its mirror"
DEBIAN_FRONTEND=noninteractive in_system apt-get install -y -qq --no-install-recommends \
    /tmp/bytetally-check/bytetally.deb >"$cache/install.log" 2>&1 ||
    fail "the package did not install: $(tail -n 5 "$cache/install.log")"
[ -x "$root/usr/bin/bytetally" ] || fail "no /usr/bin/bytetally after the install"

id=io.github.bytetally.Bytetally.desktop
# The package's triggers rebuilt the cache of file types and openers.
! grep -q bytetally "$root/usr/share/applications/mimeinfo.cache" ||
    fail "mimeinfo.cache names Bytetally: $(grep bytetally "$root/usr/share/applications/mimeinfo.cache")"
opener=$(in_system xdg-mime query default inode/directory)
[ "$opener" = pcmanfm.desktop ] || fail "xdg-mime's opener of folders is '$opener', not pcmanfm.desktop"
gio=$(in_system gio mime inode/directory)
echo "$gio" | head -n 1 | grep -q ': pcmanfm.desktop$' || fail "GIO's opener of folders: $gio"
! echo "$gio" | grep -q "$id" || fail "GIO offers Bytetally for folders: $gio"
# The menu entry is still there, for the menu and for "Open with" dialogs.
in_system desktop-file-validate "/usr/share/applications/$id" || fail "the installed entry"

# xdg-open on a folder, on a desktop, starts the file manager. The X
# server's abstract socket is reached from inside the fresh system.
start_xsession
fake pcmanfm
fake bytetally
in_system DISPLAY="$DISPLAY" xdg-open /srv || fail "xdg-open /srv failed"
grep -q '^pcmanfm .*/srv$' "$root$log" || fail "xdg-open /srv did not start pcmanfm: $(cat "$root$log")"
! grep -q '^bytetally' "$root$log" || fail "xdg-open /srv started Bytetally: $(cat "$root$log")"
rm -f "$root$log"

# Explore in the installed program, on a session bus that has no
# FileManager1 service: the folder goes to PCManFM, the default opener.
[ ! -e "$root/usr/share/dbus-1/services/org.freedesktop.FileManager1.service" ] ||
    fail "the fresh system has a FileManager1 service"
check=/tmp/bytetally-check
mkdir -p "$root$check/watched folder"
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    printf '"%s/watched folder","Watched",""\r\n' "$check"
} >"$root$check/Bytetall.ini"
chroot "$root" env -i HOME=/root PATH="$path" dbus-daemon --session --nofork \
    --address="unix:path=$check/bus" >/dev/null 2>&1 &
bus=$!
wait_until test -S "$root$check/bus" || true
[ -S "$root$check/bus" ] || fail "the session bus did not start"
run_in_xsession chroot "$root" env -i HOME=/root PATH="$path" LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="unix:path=$check/bus" \
    /usr/bin/bytetally --settings "$check/Bytetall.ini" >"$cache/program.log" 2>&1
main=$(wait_for_window 'Bytetally 1.00') || fail "the main window did not appear: $(cat "$cache/program.log")"
[ -n "$main" ] || fail "the main window did not appear: $(cat "$cache/program.log")"
focus_window "$main" || fail "the main window did not get the focus"
# From the first control to the grid and its menu, which opens on its first
# item, Explore.
for k in Tab Tab Menu Return; do
    key "$k"
    sleep 0.3
done
wait_until test -s "$root$log" || true
[ -s "$root$log" ] || fail "Explore started nothing"
sleep 1
grep -q "^pcmanfm .*$check/watched folder\$" "$root$log" ||
    fail "Explore did not open the folder in pcmanfm: $(cat "$root$log")"
! grep -q '^bytetally' "$root$log" || fail "Explore started Bytetally: $(cat "$root$log")"
[ "$(wc -l <"$root$log")" -eq 1 ] || fail "Explore started more than one program: $(cat "$root$log")"
echo "Explore started: $(cat "$root$log")"

# Once the user has made Bytetally the opener of folders, Explore opens
# nothing rather than a second Bytetally.
rm -f "$root$log"
in_system xdg-mime default "$id" inode/directory
[ "$(in_system xdg-mime query default inode/directory)" = "$id" ] || fail "xdg-mime default did not take"
focus_window "$main" || fail "the main window did not get the focus"
for k in Menu Return; do
    key "$k"
    sleep 0.3
done
sleep 3
[ ! -s "$root$log" ] || fail "Explore with Bytetally as the opener of folders started: $(cat "$root$log")"
echo "1 passed, 0 failed: fresh system"
