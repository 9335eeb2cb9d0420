#!/usr/bin/env bash
# Heterogeneous nodes: a package of one SIZE_MIB file in 1 MiB chunks served by pmx-cdn with 4
# nodes on loopback, every body throttled to RATE bytes per second except on node 4, whose
# bodies get a tenth of that. pmx-get downloads it (byte-exact check) and its final JSON event
# gives the bytes each node sent; prints each node's share and the fast nodes' together.
#   bench/hetero_nodes.sh [SIZE_MIB] [RATE]
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MIB=${1:-256}
RATE=${2:-8388608}
BUILD_DIR=${PMX_BUILD_DIR:-build/release}
for tool in python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j2 --target pmx-pack pmx-cdn pmx-get >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pmx-hetero-XXXXXX")
cdn_pid=
cleanup() {
    [ -n "$cdn_pid" ] && kill "$cdn_pid" 2>/dev/null && wait "$cdn_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# pmx-cdn takes the ports the kernel gives it and prints them; the package names the nodes, so
# it is packed once they are known (pmx-cdn reads the files at each request).
mkdir -p "$work/src" "$work/data" "$work/dest" "$work/out"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$work/src/payload.bin"
"$BUILD_DIR/tools/cdn/pmx-cdn" --port 0 --nodes 4 --access-log /dev/null \
    --faults "throttle=$RATE" --node-faults "4:throttle=$((RATE / 10))" "$work/out" \
    > "$work/cdn.out" 2>&1 & cdn_pid=$!
until grep -q '^node 4 ' "$work/cdn.out" 2>/dev/null; do
    kill -0 "$cdn_pid" 2>/dev/null || { echo "pmx-cdn did not start:"; cat "$work/cdn.out"; exit 1; }
    sleep 0.1
done
host=$(sed -n 's/^manifest //p' "$work/cdn.out")
mapfile -t node_ports < <(sed -n 's/^node [0-9]* 127.0.0.1://p' "$work/cdn.out")
node_args=()
for port in "${node_ports[@]}"; do node_args+=(--node "127.0.0.1:$port"); done
"$BUILD_DIR/tools/pack/pmx-pack" --partner bench --package payload --version-id 1 \
    --chunk-size 1M "${node_args[@]}" "$work/src" "$work/out" >/dev/null
rm "$work/src/payload.bin"

XDG_DATA_HOME=$work/data /usr/bin/time -f '%e %U %S %M' -o "$work/get.time" \
    "$BUILD_DIR/tools/get/pmx-get" --json --manifest-host "$host" \
    --geolocation-url "http://$host/geo-location" --analytics-url "http://$host/analytics" \
    bench payload@1 "$work/dest" > "$work/get.json" 2> "$work/get.err" ||
    { echo "pmx-get failed:"; tail -5 "$work/get.err"; exit 1; }
cmp "$work/out/packages/bench/payload/1/payload.bin" "$work/dest/payload.bin" ||
    { echo "pmx-get: wrong bytes"; exit 1; }

printf '%s MiB, 1 MiB chunks; nodes 1-3 at %s B/s per body, node 4 at %s B/s (%s hardware threads, load %s)\n' \
    "$SIZE_MIB" "$RATE" "$((RATE / 10))" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
awk '{ printf "pmx-get: wall %.2f s, cpu %.2f s, peak RSS %.1f MiB\n", $1, $2 + $3, $4 / 1024 }' \
    "$work/get.time"
python3 - "$work/get.json" "${node_ports[@]}" <<'PY'
import json, sys
events = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
nodes = [e for e in events if e["event"] == "completed"][-1]["nodes"]
ports = [int(port) for port in sys.argv[2:]]  # node 1 first
fast = 0.0
for node in nodes:
    index = ports.index(int(node["node"].rsplit(":", 1)[1])) + 1
    print(f"node {index} {node['node']}: {node['bytes'] / 1048576:9.1f} MiB  {100 * node['share']:5.1f} %")
    if index != 4:
        fast += node["share"]
print(f"fast nodes 1-3: {100 * fast:.1f} % of the bytes (goal >= 70 %)")
PY
