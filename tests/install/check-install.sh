#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks what the desktop needs:
# the program, the desktop entry and the AppStream file (both validated), the
# file managers' "Open with Bytetally" on folders, which never makes Bytetally
# the opener of folders, and the icon, scalable and at every usual size; the
# manual page; the user service and timer of the Prometheus export.
#
#   tests/install/check-install.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$prefix" "$scratch"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=io.github.bytetally.Bytetally
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -x "$prefix/bin/bytetally" ] || fail "no program in bin/"
# The window program, in a folder of its own, reached from bin/bytetally:
# with a display that is not there, the window program is what fails (Qt's
# own message), not the start of it.
[ -x "$prefix/libexec/bytetally/bytetally" ] || fail "no window program in libexec/bytetally/"
started=0
(ulimit -c 0 && cd "$scratch" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:no-such-display \
    "$prefix/bin/bytetally" --settings "$scratch/list.ini") >/dev/null 2>"$scratch/window.err" || started=$?
! grep -q 'cannot start the window' "$scratch/window.err" || fail "$(cat "$scratch/window.err")"
grep -q 'could not connect to display' "$scratch/window.err" ||
    fail "bin/bytetally did not start the window program (status $started): $(cat "$scratch/window.err")"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "AppStream file"
# One licence, said the same way in the AppStream file and the package's
# copyright file.
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$prefix/share/metainfo/$id.metainfo.xml" || fail "AppStream licence"
grep -qx 'License: GPL-3.0-or-later' "$prefix/share/doc/bytetally/copyright" ||
    fail "no copyright file with the licence in share/doc/bytetally/"
# The menu keeps its list in the user's configuration folder, and an "Open
# with" dialog passes the folders chosen.
grep -q "^Exec=bytetally --user-settings %F$" "$prefix/share/applications/$id.desktop" ||
    fail "Exec line"
# No entry among the applications claims folders: one that did would become
# the desktop's opener of folders wherever no other program is named before
# it (xdg-mime even takes any entry whose text holds the type).
! grep -q '^MimeType=' "$prefix/share/applications/$id.desktop" ||
    fail "the menu entry claims a file type: $(grep '^MimeType=' "$prefix/share/applications/$id.desktop")"
! grep -rq 'inode/directory' "$prefix/share/applications" || fail "an entry in applications/ names inode/directory"
# "Open with Bytetally" on folders comes from the file managers' own menus
# instead, each running the menu entry's command on the chosen folders.
for extension in kio/servicemenus/bytetally.desktop nemo/actions/bytetally.nemo_action \
    file-manager/actions/bytetally.desktop; do
    file=$prefix/share/$extension
    [ -s "$file" ] || fail "no $extension"
    grep -q '^Name=Open with Bytetally$' "$file" || fail "$extension has no \"Open with Bytetally\""
    grep -q '^Exec=bytetally --user-settings %F$' "$file" || fail "Exec line of $extension"
done
grep -q '^MimeType=inode/directory;$' "$prefix/share/kio/servicemenus/bytetally.desktop" ||
    fail "the service menu is not offered on folders"
grep -q '^Extensions=dir;$' "$prefix/share/nemo/actions/bytetally.nemo_action" ||
    fail "the Nemo action is not offered on folders"
grep -q '^MimeTypes=inode/directory;$' "$prefix/share/file-manager/actions/bytetally.desktop" ||
    fail "the file-manager action is not offered on folders"

# Beside a file manager that claims folders, xdg-mime's default opener of
# folders stays the file manager, whatever the order of the entries.
desktop=$scratch/desktop
mkdir -p "$desktop/share/applications" "$desktop/bin" "$desktop/config" "$desktop/home"
printf '#!/bin/sh\n' >"$desktop/bin/pcmanfm"
chmod +x "$desktop/bin/pcmanfm"
printf '[Desktop Entry]\nType=Application\nName=PCManFM\nExec=pcmanfm %%U\nMimeType=inode/directory;\n' \
    >"$desktop/share/applications/pcmanfm.desktop"
cp "$prefix/share/applications/"*.desktop "$desktop/share/applications/"
update-desktop-database "$desktop/share/applications"
! grep -q bytetally "$desktop/share/applications/mimeinfo.cache" ||
    fail "mimeinfo.cache names Bytetally: $(grep bytetally "$desktop/share/applications/mimeinfo.cache")"
opener=$(env -i HOME="$desktop/home" PATH="$desktop/bin:/usr/bin:/bin" XDG_DATA_DIRS="$desktop/share" \
    XDG_DATA_HOME="$desktop/home/data" XDG_CONFIG_HOME="$desktop/config" XDG_CONFIG_DIRS="$desktop/config" \
    xdg-mime query default inode/directory)
[ "$opener" = pcmanfm.desktop ] || fail "xdg-mime's opener of folders is '$opener', not pcmanfm.desktop"
[ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -s "$png" ] || fail "no ${size}x${size} icon"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done

# The user service and timer of the Prometheus export.
units=$prefix/lib/systemd/user
for unit in bytetally-prometheus.service bytetally-prometheus.timer; do
    [ -s "$units/$unit" ] || fail "no $unit in lib/systemd/user"
done
grep -q '^ExecStart=bytetally --count --user-settings --prometheus ' \
    "$units/bytetally-prometheus.service" || fail "ExecStart line of the service"
grep -q '^OnCalendar=\*:0/5$' "$units/bytetally-prometheus.timer" || fail "timer schedule"
# systemd's own check, where it can run (it needs a runtime folder, and no
# container that hides systemd from it): any complaint fails. The service
# names the program by its name, found in systemd's own search path, so the
# checked copy names the installed one.
if command -v systemd-analyze >/dev/null; then
    check=$scratch/verify
    mkdir "$check"
    sed "s|^ExecStart=bytetally |ExecStart=$prefix/bin/bytetally |" \
        "$units/bytetally-prometheus.service" >"$check/bytetally-prometheus.service"
    cp "$units/bytetally-prometheus.timer" "$check/"
    mkdir -m 0700 "$check/runtime"
    printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$check/probe.service"
    if (cd "$check" && XDG_RUNTIME_DIR=$check/runtime \
        systemd-analyze verify --user ./probe.service >/dev/null 2>&1); then
        complaints=$(cd "$check" && XDG_RUNTIME_DIR=$check/runtime \
            systemd-analyze verify --user ./bytetally-prometheus.service \
            ./bytetally-prometheus.timer 2>&1) || fail "systemd-analyze verify: $complaints"
        [ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"
    fi
fi

# The service's command as systemd runs it, on a list in a scratch
# configuration folder, with its textfile folder set as a drop-in sets it:
# it must write the file.
run=$scratch/run
mkdir -p "$run/config/bytetally" "$run/textfile" "$run/watched"
head -c 1000 /dev/zero >"$run/watched/file"
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    printf '"%s","Watched",""\r\n' "$run/watched"
} >"$run/config/bytetally/Bytetall.ini"
command=$(sed -n 's/^ExecStart=//p' "$units/bytetally-prometheus.service")
# shellcheck disable=SC2016 # the text ${BYTETALLY_TEXTFILE_DIR} itself
command=${command//'${BYTETALLY_TEXTFILE_DIR}'/$run/textfile}
command=$prefix/bin/${command}
# shellcheck disable=SC2086 # the command line is split into words as systemd splits it
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$run/config" $command >/dev/null ||
    fail "the service's command failed: $command"
grep -qx "bytetally_folder_size_bytes{path=\"$run/watched\",description=\"Watched\"} 1000" \
    "$run/textfile/bytetally.prom" || fail "the service's command wrote no size"

man=$prefix/share/man/man1/bytetally.1.gz
[ -s "$man" ] || fail "no manual page in share/man/man1/"
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man" 2>&1 >/dev/null) || fail "man cannot show $man"
[ -z "$warnings" ] || fail "man warns about the installed page: $warnings"
zcat "$man" | grep -q '^\.SH OPTIONS$' || fail "the manual page has no OPTIONS"
echo "1 passed, 0 failed: install"
