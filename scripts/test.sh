#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer (ASan + UBSan) test build and runs every test.
# Extra arguments go to ctest, e.g. `scripts/test.sh -L work` runs one area.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${PMX_BUILD_DIR:-build/asan}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPMX_SANITIZE=address \
    -DCMAKE_CXX_FLAGS="-O1 -g" "${launcher[@]}"
cmake --build "$BUILD_DIR" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
