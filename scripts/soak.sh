#!/usr/bin/env bash
# The soak: 8 packages downloaded at once through one service from 4 faulty nodes for MINUTES,
# first under AddressSanitizer (errors and leaks), then under ThreadSanitizer (races). Prints
# the downloads checked and the resident memory at start, peak and end of each run.
#   scripts/soak.sh [MINUTES]        (default 5)
#   scripts/soak.sh 10 thread        (one sanitizer only: address or thread)
set -euo pipefail
cd "$(dirname "$0")/.."

MINUTES=${1:-5}
SANITIZERS=("${@:2}")
[ ${#SANITIZERS[@]} -gt 0 ] || SANITIZERS=(address thread)
export PMX_SOAK_SECONDS=$((MINUTES * 60))
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

scripts/install-deps.sh
for sanitizer in "${SANITIZERS[@]}"; do
    case "$sanitizer" in
        address) build=${PMX_ASAN_BUILD_DIR:-build/asan} ;;
        thread) build=${PMX_TSAN_BUILD_DIR:-build/tsan} ;;
        *) echo "unknown sanitizer '$sanitizer' (address or thread)" >&2; exit 2 ;;
    esac
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPMX_SANITIZE="$sanitizer" \
        -DPMX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target soak_tests
    echo "== soak under $sanitizer for $MINUTES min"
    "$build/tests/tools/soak_tests" --gtest_brief=1
done
