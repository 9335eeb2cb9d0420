#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration and runs the tests of the given labels under it.
#   scripts/tsan.sh work file status
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 LABEL [LABEL ...]" >&2; exit 2; }

scripts/install-deps.sh
BUILD_DIR=${PMX_BUILD_DIR:-build/tsan}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPMX_SANITIZE=thread \
    -DPMX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1 -g" "${launcher[@]}"
cmake --build "$BUILD_DIR" -j "$(nproc)"

labels=$(IFS='|'; echo "^($*)\$")
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -j "$(nproc)" -L "$labels"
