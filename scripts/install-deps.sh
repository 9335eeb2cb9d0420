#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or benchmarks with.
# Idempotent: packages already present are skipped, and apt is not touched at all when
# nothing is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config git clang clang-format
    libclang-rt-14-dev
    # libraries
    libboost1.74-all-dev libcurl4-openssl-dev libpoco-dev libwxgtk3.2-dev
    libarchive-dev libmagic-dev libplist-dev libssl-dev duktape-dev libdeflate-dev
    gettext libglib2.0-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth nginx aria2 curl time
    # GUI tests: closing the native message box and screenshots through GTK
    libgtk-3-dev
    # the demo: finding the updater's window and saving its picture
    x11-utils x11-apps netpbm
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
