# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by ./run and ./test: installs what is missing, then configures and
# builds. Source it; it defines functions and changes nothing by itself.

# To build and run the program.
# Qt SQL with its SQLite driver keeps the history; Qt Charts plots it (its
# CMake package needs Qt OpenGL's, which Debian ships apart); the plot reads
# through the SQLite library itself (libsqlite3-dev). Qt Linguist's
# CMake package and lrelease build the translations into the program.
BYTETALLY_PACKAGES="cmake g++ make qt6-base-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libsqlite3-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n"
# To run every test: a real window under Xvfb driven by real keys, the
# validators of the desktop entry and the AppStream file, node_exporter,
# promtool, curl and Python for the Prometheus export, and man to render the
# manual page, and a headless Wayland compositor with Qt's Wayland plugin; a
# private D-Bus session bus and xdg-utils for opening folders; dpkg-dev and
# debootstrap to build the package and install it on a fresh Debian, and
# lintian to check it.
BYTETALLY_TEST_PACKAGES="xvfb xauth x11-utils xdotool openbox imagemagick desktop-file-utils appstream prometheus prometheus-node-exporter curl python3 man-db groff-base weston qt6-wayland dbus-daemon xdg-utils dpkg-dev debootstrap lintian"

# Installs the Debian packages given as arguments that are not installed yet.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds into the folder $1, with any further cmake arguments.
build_into() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
