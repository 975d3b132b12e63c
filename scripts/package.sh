#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package: build/bytetally_1.00_amd64.deb. Install it with
#   sudo apt-get install ./build/bytetally_1.00_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
# dpkg-shlibdeps works out the package's dependencies.
ensure_packages $BYTETALLY_PACKAGES dpkg-dev
build_into build
cmake --build build --target package
