#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) and runs each for a bounded
# time, starting from the seed corpus in fuzz/corpus/<target> (the seeds are never modified;
# new inputs go to the build folder). Exits non-zero when a target finds a crash, a hang or
# runaway memory; the input that caused it is left in $BUILD_DIR/artifacts/.
#   scripts/fuzz.sh                      every target, 60 s each
#   FUZZ_SECONDS=600 scripts/fuzz.sh fuzz_package_xml
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${PMX_BUILD_DIR:-build/fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-60}
TARGETS=(fuzz_package_xml fuzz_node_list_xml fuzz_geolocation_json fuzz_xml_depth fuzz_plist
         fuzz_proxy_config fuzz_pac_helpers fuzz_content_range fuzz_transfer_record
         fuzz_archive_install)
[ $# -eq 0 ] || TARGETS=("$@")

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -g" -DPMX_FUZZ=ON -DPMX_SANITIZE=address \
    -DPMX_BUILD_TESTS=OFF -DPMX_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The record and archive targets write a scratch folder per process: keep it in memory.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
mkdir -p "$BUILD_DIR/artifacts"
status=0
for target in "${TARGETS[@]}"; do
    seeds="fuzz/corpus/${target#fuzz_}"
    work="$BUILD_DIR/corpus/${target#fuzz_}"
    mkdir -p "$work"
    # Each PAC input runs a fresh script engine, and a pattern's match may take its full step
    # bound: short inputs keep the runs many.
    max_len=65536
    case "$target" in
        *json*) dict=fuzz/json.dict ;;
        *plist*) dict=fuzz/plist.dict ;;
        *proxy*) dict=fuzz/proxy.dict ;;
        *pac*) dict=fuzz/proxy.dict max_len=256 ;;
        *range*) dict=fuzz/range.dict ;;
        *record*) dict=fuzz/json.dict ;;
        # Each input unpacks and installs into real folders, capped at 1 MiB unpacked.
        *archive*) dict= max_len=16384 ;;
        *) dict=fuzz/xml.dict ;;
    esac
    echo "== $target for ${SECONDS_PER_TARGET}s"
    # A single input may take 10 s and 2 GB at most: beyond that the reader is at fault.
    if ! "$BUILD_DIR/fuzz/$target" "$work" "$seeds" ${dict:+-dict="$dict"} \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR/artifacts/$target-"; then
        echo "!! $target failed; see $BUILD_DIR/artifacts/" >&2
        status=1
    fi
done
exit $status
