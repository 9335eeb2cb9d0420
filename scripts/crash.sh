#!/usr/bin/env bash
# Kills pmx-get with SIGKILL at POINTS random moments of one download (default 20) and runs the
# same command again after each kill until the package is complete, then checks every byte.
# After each kill it prints the chunks that were in flight and what the next run downloaded
# again; any chunk fetched although it was on disk fails the run.
#   scripts/crash.sh [POINTS]
# PMX_SEED=N repeats a run's sizes and kill moments; PMX_BUILD_DIR picks the build (default
# build/release, configured and built here like scripts/bench.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

POINTS=${1:-20}
SEED=${PMX_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
CHUNK=$((256 * 1024))
BUILD_DIR=${PMX_BUILD_DIR:-build/release}
echo "seed $SEED (rerun with PMX_SEED=$SEED scripts/crash.sh $POINTS)"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target pmx-pack pmx-cdn pmx-get >/dev/null
PACK=$BUILD_DIR/tools/pack/pmx-pack
CDN=$BUILD_DIR/tools/cdn/pmx-cdn
GET=$BUILD_DIR/tools/get/pmx-get

WORK=$(mktemp -d /tmp/pmx-crash-XXXXXX)
CDN_PID=
GET_PID=
cleanup() {
    [ -n "$GET_PID" ] && kill -9 "$GET_PID" 2>/dev/null && wait "$GET_PID" 2>/dev/null
    [ -n "$CDN_PID" ] && kill "$CDN_PID" 2>/dev/null && wait "$CDN_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# Seeded draws: `draw N` sets DRAWN to a number in 0..N-1 (in this shell: a draw in a subshell
# would not advance the sequence).
RANDOM=$((SEED % 32768))
DRAWN=0
draw() { DRAWN=$(((RANDOM * 32768 + RANDOM) % $1)); }

# A package of several files: one empty, one of many chunks, the rest of random sizes.
mkdir -p "$WORK/src/lib" "$WORK/src/docs"
FILES=(big.bin docs/empty lib/a.bin lib/b.bin docs/c.bin d.bin)
SIZES=()
for limit in 1000000 1 $((12 * 1024 * 1024)) $((6 * 1024 * 1024)) 300000 $((16 * 1024 * 1024)); do
    draw "$limit"
    SIZES+=("$DRAWN")
done
SIZES[0]=$((SIZES[0] + 80 * 1024 * 1024))
for i in "${!FILES[@]}"; do
    head -c "${SIZES[$i]}" /dev/urandom >"$WORK/src/${FILES[$i]}"
done

# A manifest host and four nodes on the ports the kernel gives pmx-cdn; each body at 512 KiB/s,
# so that a chunk takes about half a second and the download lasts long enough to be killed
# many times. The package names the nodes, so it is packed once pmx-cdn has printed their ports
# (pmx-cdn reads the files at each request).
mkdir -p "$WORK/out"
"$CDN" --port 0 --nodes 4 --faults throttle=524288 --access-log "$WORK/access.log" \
    "$WORK/out" >"$WORK/cdn.out" 2>&1 &
CDN_PID=$!
until grep -q '^node 4 ' "$WORK/cdn.out" 2>/dev/null; do
    kill -0 "$CDN_PID" 2>/dev/null || { echo "pmx-cdn did not start: $(cat "$WORK/cdn.out")" >&2; exit 1; }
    sleep 0.1
done
PORT=$(sed -n 's/^manifest 127.0.0.1://p' "$WORK/cdn.out")
NODES=()
for port in $(sed -n 's/^node [0-9]* 127.0.0.1://p' "$WORK/cdn.out"); do
    NODES+=(--node "127.0.0.1:$port")
done
"$PACK" --partner partner --package pkg --version-id 1 --chunk-size "$CHUNK" "${NODES[@]}" \
    "$WORK/src" "$WORK/out" >/dev/null

export XDG_DATA_HOME=$WORK/data
COMMAND=("$GET" --json --manifest-host "127.0.0.1:$PORT"
    --geolocation-url "http://127.0.0.1:$PORT/geo-location"
    --analytics-url "http://127.0.0.1:$PORT/a" partner pkg@1 "$WORK/dest")

# The chunks not byte-exact on disk, one "FILE CHUNK" a line.
missing_chunks() {
    local i file size chunks c
    for i in "${!FILES[@]}"; do
        file=${FILES[$i]}
        size=${SIZES[$i]}
        cmp -s "$WORK/src/$file" "$WORK/dest/$file" 2>/dev/null && continue
        chunks=$(((size + CHUNK - 1) / CHUNK))
        for ((c = 0; c < chunks; c++)); do
            if ! cmp -s <(dd if="$WORK/src/$file" bs="$CHUNK" skip="$c" count=1 2>/dev/null) \
                <(dd if="$WORK/dest/$file" bs="$CHUNK" skip="$c" count=1 2>/dev/null); then
                echo "$file $c"
            fi
        done
    done
}

# The node requests logged after line $1: "FILE CHUNK BYTES" a line.
requests_since() {
    tail -n +"$(($1 + 1))" "$WORK/access.log" |
        awk -v prefix="/packages/partner/pkg/1/" -v chunk="$CHUNK" -v manifest="127.0.0.1:$PORT" '
            $1 != manifest && $5 == 206 && $7 ~ /^from=/ {
                target = substr($4, 1, length($4) - 1)
                sub(prefix, "", target)
                print target, int(substr($7, 6) / chunk), $6
            }'
}

log_lines() { wc -l <"$WORK/access.log"; }

REQUESTED=$WORK/requested   # every chunk any run asked for
MISSING=$WORK/missing       # the chunks missing when the current run started
: >"$REQUESTED"
missing_chunks >"$MISSING"
kills=0
wrong=0
again_chunks=0
again_bytes=0
inflight=0
inflight_total=0
runs=0
while :; do
    runs=$((runs + 1))
    mark=$(log_lines)
    "${COMMAND[@]}" >"$WORK/out.json" 2>"$WORK/err" &
    GET_PID=$!
    killed=no
    if [ "$kills" -lt "$POINTS" ]; then
        # A random moment of the download: up to a second and a half after this run's first
        # chunk request (a restored run checks what is on disk before it asks for anything).
        for _ in $(seq 600); do
            [ -n "$(requests_since "$mark" | head -n 1)" ] && break
            kill -0 "$GET_PID" 2>/dev/null || break
            sleep 0.05
        done
        draw 1500
        sleep "$((DRAWN / 1000)).$(printf '%03d' $((DRAWN % 1000)))"
        if kill -0 "$GET_PID" 2>/dev/null; then
            kill -9 "$GET_PID"
            killed=yes
        fi
    fi
    status=0
    wait "$GET_PID" 2>/dev/null || status=$?
    GET_PID=
    sleep 0.3   # lets the server log what the dead process had already asked for
    requests_since "$mark" >"$WORK/run"
    # What this run fetched: only chunks missing at its start; again = asked for before.
    read -r w ac ab < <(awk 'FILENAME == ARGV[1] { key[$1 " " $2] = 1; next }
        FILENAME == ARGV[2] { asked[$1 " " $2] = 1; next }
        { k = $1 " " $2; if (!(k in key)) w++; if (k in asked) { ac++; ab += $3 } }
        END { print w + 0, ac + 0, ab + 0 }' "$MISSING" "$REQUESTED" "$WORK/run")
    wrong=$((wrong + w))
    if [ "$runs" -gt 1 ]; then
        echo "  next run: downloaded again $ac of the $inflight chunks in flight ($ab bytes);" \
            "fetched although on disk: $w"
        again_chunks=$((again_chunks + ac))
        again_bytes=$((again_bytes + ab))
    fi
    awk '{ print $1, $2 }' "$WORK/run" >>"$REQUESTED"
    missing_chunks >"$MISSING"
    if [ "$killed" = yes ]; then
        kills=$((kills + 1))
        inflight=$(awk 'FILENAME == ARGV[1] { asked[$1 " " $2] = 1; next } ($1 " " $2) in asked { n++ }
            END { print n + 0 }' "$REQUESTED" "$MISSING")
        inflight_total=$((inflight_total + inflight))
        echo "kill $kills: $(wc -l <"$MISSING") chunks missing, $inflight of them in flight"
        continue
    fi
    if [ "$status" -ne 0 ]; then
        echo "pmx-get failed with status $status: $(cat "$WORK/err")" >&2
        exit 1
    fi
    break
done

exact=yes
for file in "${FILES[@]}"; do
    cmp -s "$WORK/src/$file" "$WORK/dest/$file" || { exact=no; echo "differs: $file" >&2; }
done
echo "summary: seed $SEED, $kills kills survived in $runs runs, byte-exact: $exact;" \
    "in flight at the kills: $inflight_total chunks; downloaded again: $again_chunks chunks" \
    "($again_bytes bytes); fetched although on disk: $wrong"
[ "$exact" = yes ] && [ "$wrong" -eq 0 ]
