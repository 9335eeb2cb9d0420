#!/usr/bin/env bash
# Builds the optimised configuration and runs the benchmarks whose names match the arguments
# (all of them when none is given).
#   scripts/bench.sh work_bench
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${PMX_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
for bench in "$BUILD_DIR"/bench/*_bench; do
    name=$(basename "$bench")
    if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
        echo "== $name"
        "$bench"
    fi
done
