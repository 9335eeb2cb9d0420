#!/usr/bin/env bash
# Throughput of pmx-cdn beside nginx serving the same file on loopback, in one run: each server
# answers RUNS whole-file GETs and RUNS sets of four parallel 1 MiB-chunked range streams, fetched
# by curl to /dev/null. Prints MiB/s per server and the ratio pmx-cdn / nginx.
#   bench/cdn_vs_nginx.sh [SIZE_MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MIB=${1:-1024}
RUNS=${2:-3}
BUILD_DIR=${PMX_BUILD_DIR:-build/release}
command -v nginx >/dev/null || { echo "nginx is not installed (scripts/install-deps.sh)"; exit 1; }
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target pmx-cdn >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/nginx/tmp"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$work/root/file"
cat "$work/root/file" > /dev/null  # into the page cache for both

# Both servers take ports the kernel chose: nginx through bench/nginx_port0.pl, pmx-cdn itself.
cat > "$work/nginx/nginx.template" <<CONF
daemon off; worker_processes 1; pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off; sendfile on; tcp_nopush on;
  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp; uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:@PORT1@; root $work/root; }
}
CONF
bench/nginx_port0.pl "$work/nginx/nginx.template" "$work/nginx" & nginx_pid=$!
pids+=($nginx_pid)
"$BUILD_DIR/tools/cdn/pmx-cdn" --port 0 --nodes 1 --access-log /dev/null "$work/root" \
    > "$work/cdn.out" & cdn_pid=$!
pids+=($cdn_pid)
until [ -e "$work/nginx/ports" ] && grep -q '^node 1 ' "$work/cdn.out" 2>/dev/null; do
    kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx did not start"; exit 1; }
    kill -0 "$cdn_pid" 2>/dev/null || { echo "pmx-cdn did not start"; exit 1; }
    sleep 0.1
done
nginx_port=$(cat "$work/nginx/ports")
cdn_port=$(sed -n 's/^node 1 127.0.0.1://p' "$work/cdn.out")

# Seconds for one whole-file GET, then for four streams of 1 MiB ranges covering the file.
whole() { curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$1/file"; }
chunked() {
    local port=$1 start end
    start=$(date +%s.%N)
    for stream in 0 1 2 3; do
        (for ((chunk = stream; chunk < SIZE_MIB; chunk += 4)); do
            echo "url = \"http://127.0.0.1:$port/file\""
            echo "range = $((chunk * 1048576))-$((chunk * 1048576 + 1048575))"
            echo "output = /dev/null"
        done | curl -s -K - >/dev/null) &
    done
    wait
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
best() { grep . | sort -g | head -1; }
rate() { awk -v s="$SIZE_MIB" -v t="$1" 'BEGIN { printf "%.1f", s / t }'; }

declare -A results
for kind in whole chunked; do
    for server in nginx cdn; do
        port=$([ $server = nginx ] && echo "$nginx_port" || echo "$cdn_port")
        results[$kind-$server]=$(for _ in $(seq "$RUNS"); do $kind "$port"; echo; done | best)
    done
done
printf '%-24s %12s %12s %8s\n' "$SIZE_MIB MiB, best of $RUNS" nginx pmx-cdn ratio
for kind in whole chunked; do
    n=$(rate "${results[$kind-nginx]}")
    c=$(rate "${results[$kind-cdn]}")
    printf '%-24s %8s MiB/s %8s MiB/s %8s\n' "$kind" "$n" "$c" \
        "$(awk -v c="$c" -v n="$n" 'BEGIN { printf "%.2f", c / n }')"
done
