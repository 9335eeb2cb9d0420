#!/usr/bin/env bash
# Installs the dependencies, builds the updater's bundle with the given settings and runs it on
# the current display. Each argument KEY=VALUE sets the bundle setting com.corvanetech.pmx.KEY
# (see "The updater's bundle" in the README); settings given once stay in the build folder.
#   scripts/run-updater.sh ManifestHost=127.0.0.1:8000 PartnerId=acme PackageId=app ...
set -euo pipefail
cd "$(dirname "$0")/.."

settings=()
for setting in "$@"; do
    case "$setting" in
        *=*) settings+=("-DPMX_BUNDLE_${setting%%=*}=${setting#*=}") ;;
        *) echo "usage: $0 [KEY=VALUE]..." >&2; exit 2 ;;
    esac
done
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || { echo "$0: no display to show the window on" >&2; exit 1; }

scripts/install-deps.sh
BUILD_DIR=${PMX_BUILD_DIR:-build/dev}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPMX_BUILD_TESTS=OFF \
    -DPMX_BUILD_BENCH=OFF "${settings[@]}"
cmake --build "$BUILD_DIR" -j "$(nproc)" --target meridot-update-bundle
exec "$BUILD_DIR/updater/Meridot Update.app/Contents/MacOS/meridot-update"
