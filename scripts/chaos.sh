#!/usr/bin/env bash
# Chaos runs: each run packs a fresh random package, serves it from 4 pmx-cdn nodes that reset,
# refuse (503), corrupt and stall a share of their answers, downloads it with pmx-get and
# compares every byte. A run that fails, hangs past its bound or differs keeps its folder.
#   scripts/chaos.sh [RUNS]                 (default 10 runs; builds the Release tools)
#   CHAOS_SEED=1234 scripts/chaos.sh 50     (run i uses seed CHAOS_SEED+i)
# PMX_PACK, PMX_CDN and PMX_GET name already-built tools (nothing is built then);
# CHAOS_RUN_SECONDS bounds each download (default 240); CHAOS_FAULTS replaces the fault mix;
# CHAOS_MAX_CHUNKS caps the chunks of the largest files (default 64, at least 8).
set -uo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-10}
FAULTS=${CHAOS_FAULTS:-reset=10,503=10,corrupt=5,stall=5}
RUN_SECONDS=${CHAOS_RUN_SECONDS:-240}
BASE_SEED=${CHAOS_SEED:-$(((RANDOM << 15) | RANDOM))}
CHUNK=65536
MAX_CHUNKS=${CHAOS_MAX_CHUNKS:-64}
((MAX_CHUNKS >= 8)) || MAX_CHUNKS=8

if [ -z "${PMX_PACK:-}" ] || [ -z "${PMX_CDN:-}" ] || [ -z "${PMX_GET:-}" ]; then
    BUILD_DIR=${PMX_BUILD_DIR:-build/release}
    scripts/install-deps.sh
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF \
        -DPMX_BUILD_BENCH=OFF >/dev/null || exit 1
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target pmx-pack pmx-cdn pmx-get || exit 1
    PMX_PACK=$BUILD_DIR/tools/pack/pmx-pack
    PMX_CDN=$BUILD_DIR/tools/cdn/pmx-cdn
    PMX_GET=$BUILD_DIR/tools/get/pmx-get
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pmx-chaos.XXXXXX")
CDN_PID=
cleanup() {
    if [ -n "$CDN_PID" ]; then
        kill "$CDN_PID" 2>/dev/null
        wait "$CDN_PID" 2>/dev/null
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Writes $2 random bytes to the file $1.
random_file() {
    mkdir -p "$(dirname "$1")"
    head -c "$2" /dev/urandom >"$1"
}

# A package of 5 to 9 files: empty ones, one byte past a chunk, exact chunk multiples and files
# of many chunks, under names with spaces and non-ASCII letters, some in nested folders.
make_package() {
    local src=$1 count=$((5 + RANDOM % 5)) i size name
    local names=("plain.bin" "with space.dat" "données/é à ü.txt" "目录/ファイル 1.bin"
                 "a/b/c/deep file" "Ωmega.iso" "sub dir/x y" "emoji 🙂.bin" "z.empty")
    for ((i = 0; i < count; ++i)); do
        case $((RANDOM % 5)) in
            0) size=0 ;;
            1) size=$((RANDOM % 100 + 1)) ;;
            2) size=$((CHUNK * (RANDOM % 4 + 1) + (RANDOM % 2))) ;;
            *) size=$((CHUNK * (MAX_CHUNKS / 4 + RANDOM % (MAX_CHUNKS * 3 / 4)) + RANDOM)) ;;
        esac
        name=${names[i]}
        random_file "$src/$name" "$size"
    done
    # Always at least one empty file and one of many chunks.
    random_file "$src/empty one" 0
    random_file "$src/many chunks.bin" $((CHUNK * (MAX_CHUNKS / 2) + 123))
}

# Starts pmx-cdn on any free ports over the run folder $1 with the seed $2; sets CDN_PID,
# MANIFEST_PORT and NODE_PORTS.
start_cdn() {
    "$PMX_CDN" --port 0 --nodes 4 --faults "$FAULTS" --seed "$2" --access-log "$1/access.log" \
        "$1/out" >"$1/cdn.out" 2>"$1/cdn.err" &
    CDN_PID=$!
    local tries=0
    until grep -q '^seed ' "$1/cdn.out" 2>/dev/null; do
        if ! kill -0 "$CDN_PID" 2>/dev/null || ((++tries > 600)); then
            echo "pmx-cdn did not start: $(cat "$1/cdn.err")" >&2
            return 1
        fi
        sleep 0.05
    done
    MANIFEST_PORT=$(sed -n 's/^manifest 127.0.0.1:\([0-9]*\)$/\1/p' "$1/cdn.out")
    NODE_PORTS=$(sed -n 's/^node [0-9]* 127.0.0.1:\([0-9]*\)$/\1/p' "$1/cdn.out")
}

stop_cdn() {
    kill "$CDN_PID" 2>/dev/null
    wait "$CDN_PID" 2>/dev/null
    CDN_PID=
}

# One run in folder $1 with seed $2; prints why it failed, if it did.
chaos_run() {
    local run=$1 seed=$2 port status
    RANDOM=$seed
    mkdir -p "$run/src" "$run/out" "$run/data"
    make_package "$run/src"
    start_cdn "$run" "$seed" || return 1
    local nodes=()
    for port in $NODE_PORTS; do nodes+=(--node "127.0.0.1:$port"); done
    if ! "$PMX_PACK" --partner chaos --package pkg --version-id 1 --chunk-size "$CHUNK" \
        "${nodes[@]}" "$run/src" "$run/out" >"$run/pack.out" 2>&1; then
        echo "pmx-pack failed: $(cat "$run/pack.out")"
        stop_cdn
        return 1
    fi
    local host=127.0.0.1:$MANIFEST_PORT
    XDG_DATA_HOME=$run/data timeout -s KILL "$RUN_SECONDS" "$PMX_GET" -q \
        --manifest-host "$host" --geolocation-url "http://$host/geo-location" \
        --analytics-url "http://$host/analytics" chaos pkg@1 "$run/dest" \
        >"$run/get.out" 2>"$run/get.err"
    status=$?
    stop_cdn
    if [ $status -eq 137 ]; then
        echo "pmx-get still running after ${RUN_SECONDS}s (killed)"
        return 1
    elif [ $status -ne 0 ]; then
        echo "pmx-get exited with $status: $(tail -n 3 "$run/get.err")"
        return 1
    fi
    # Every file byte for byte, none missing and none extra.
    if ! diff -r "$run/src" "$run/dest" >"$run/diff.out" 2>&1; then
        echo "the download differs: $(head -n 5 "$run/diff.out")"
        return 1
    fi
}

passed=0
failed_runs=()
echo "chaos: $RUNS runs, faults $FAULTS on 4 nodes, seeds $BASE_SEED+i, work in $WORK"
for ((i = 1; i <= RUNS; ++i)); do
    seed=$((BASE_SEED + i))
    run=$WORK/run-$i
    begin=$(date +%s.%N)
    reason=$(chaos_run "$run" "$seed")
    result=$?
    elapsed=$(awk -v b="$begin" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - b }')
    bytes=$(du -sb "$run/src" | cut -f1)
    faults=$(grep -c ' fault=' "$run/access.log" 2>/dev/null)
    if [ $result -eq 0 ]; then
        ((++passed))
        printf 'run %3d  seed %-12s %6ss  %9s bytes  %4s faults  ok\n' \
            "$i" "$seed" "$elapsed" "$bytes" "${faults:-0}"
        rm -rf "$run"
    else
        failed_runs+=("$i")
        printf 'run %3d  seed %-12s %6ss  %9s bytes  %4s faults  FAILED: %s (kept in %s)\n' \
            "$i" "$seed" "$elapsed" "$bytes" "${faults:-0}" "$reason" "$run"
    fi
done
echo "chaos: $passed of $RUNS runs byte-exact"
[ ${#failed_runs[@]} -eq 0 ] && rm -rf "$WORK"
[ ${#failed_runs[@]} -eq 0 ]
