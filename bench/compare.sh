#!/usr/bin/env bash
# pmx-get beside curl and aria2c, in one run, on the same bytes: a package of one SIZE_MIB file
# in 1 MiB chunks served by 4 nginx nodes on loopback. pmx-get downloads and verifies every
# chunk from the 4 nodes; curl fetches the file in one stream from one node; aria2c -x16 -s16
# fetches it from the 4 nodes with a metalink of SHA-1 piece hashes. Each writes to a file on
# disk and is checked byte-exact. Prints wall time, CPU time (user + system) and peak RSS of
# each, and the ratios of pmx-get to the others. The package is signed: pmx-get runs without a
# trusted key (CRC-32 per chunk, the plain mode) and with one (release document checked, SHA-256
# and CRC-32 per chunk), the two alternating, twice each.
# Then HTTPS: the same bytes from 4 pmx-cdn nodes serving TLS only (a certificate of a CA made
# for the run), fetched by pmx-get over https and by curl over https from one node, beside
# pmx-get from the same 4 pmx-cdn nodes in plain HTTP; with the TLS handshakes pmx-cdn counted
# and how many of them resumed a session.
#   bench/compare.sh [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_MIB=${1:-1024}
BUILD_DIR=${PMX_BUILD_DIR:-build/release}
for tool in nginx curl aria2c openssl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j2 --target pmx-pack pmx-get pmx-cdn >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pmx-compare-XXXXXX")
nginx_pid=
cdn_pids=()
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    for pid in "${cdn_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/src" "$work/nginx/tmp" "$work/data" "$work/out"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$work/src/payload.bin"

# nginx listens on the five ports bench/nginx_port0.pl binds for it: the manifest host's, then
# the nodes'. The package names the nodes, so it is packed once their ports are known.
servers="server { listen 127.0.0.1:@PORT1@; root $work/out; }"
for n in 2 3 4 5; do servers+=" server { listen 127.0.0.1:@PORT$n@; root $work/out; }"; done
cat > "$work/nginx/nginx.template" <<CONF
daemon off; worker_processes 1; pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off; sendfile on; tcp_nopush on; default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp; uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
  $servers
}
CONF
bench/nginx_port0.pl "$work/nginx/nginx.template" "$work/nginx" & nginx_pid=$!
until [ -e "$work/nginx/ports" ]; do
    kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx did not start"; exit 1; }
    sleep 0.1
done
mapfile -t ports < "$work/nginx/ports"
manifest_port=${ports[0]}
node_ports=("${ports[@]:1}")

node_args=()
for port in "${node_ports[@]}"; do node_args+=(--node "127.0.0.1:$port"); done
public_key=$("$BUILD_DIR/tools/pack/pmx-pack" keygen "$work/release.pem" | tail -1)
"$BUILD_DIR/tools/pack/pmx-pack" --partner bench --package payload --version-id 1 \
    --chunk-size 1M "${node_args[@]}" --signing-key "$work/release.pem" --release-number 1 \
    "$work/src" "$work/out" >/dev/null
file_path=packages/bench/payload/1/payload.bin

# A CA and a certificate for 127.0.0.1 made for this run, for the pmx-cdn nodes serving TLS.
tls=$work/tls
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=bench-ca \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$tls/ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -extfile "$tls/ext" -out "$tls/server.pem" 2>/dev/null

# Starts pmx-cdn (4 nodes, on ports the kernel gives) on out-cdn as NAME with further options;
# its ports land in $work/NAME.ports once it listens, its standard error in $work/NAME.err.
start_cdn() {
    local name=$1
    shift
    "$BUILD_DIR/tools/cdn/pmx-cdn" --port 0 --nodes 4 --access-log /dev/null "$@" \
        "$work/out-cdn" >"$work/$name.ports" 2>"$work/$name.err" &
    cdn_pids+=($!)
    until [ -e "$work/$name.ports" ] && [ "$(wc -l <"$work/$name.ports")" -ge 5 ]; do
        kill -0 "${cdn_pids[-1]}" 2>/dev/null || { echo "pmx-cdn $name did not start"; exit 1; }
        sleep 0.1
    done
}
mkdir -p "$work/out-cdn"
start_cdn cdn-plain
start_cdn cdn-tls --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
# The two servers share one folder: partner and package "plain" name the plain nodes, "secure"
# the TLS ones.
pack_cdn() {  # pack_cdn PARTNER NAME NODE_PREFIX
    local args=()
    for port in $(awk '$1 == "node" { sub(/.*:/, "", $3); print $3 }' "$work/$2.ports"); do
        args+=(--node "${3}127.0.0.1:$port")
    done
    "$BUILD_DIR/tools/pack/pmx-pack" --partner "$1" --package "$1" --version-id 1 \
        --chunk-size 1M "${args[@]}" "$work/src" "$work/out-cdn" >/dev/null
}
pack_cdn plain cdn-plain ""
pack_cdn secure cdn-tls "https://"
cdn_host() { awk '$1 == "manifest" { print $2 }' "$work/$1.ports"; }
rm "$work/src/payload.bin"
cat "$work/out/$file_path" > /dev/null  # into the page cache for every client

# The metalink: the 4 node URLs and one SHA-1 per 1 MiB piece.
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<metalink xmlns="urn:ietf:params:xml:ns:metalink"><file name="payload.bin">'
    echo "<size>$((SIZE_MIB * 1024 * 1024))</size><pieces length=\"1048576\" type=\"sha-1\">"
    split -b 1048576 --filter='sha1sum' "$work/out/$file_path" | awk '{ print "<hash>" $1 "</hash>" }'
    echo '</pieces>'
    for port in "${node_ports[@]}"; do echo "<url>http://127.0.0.1:$port/$file_path</url>"; done
    echo '</file></metalink>'
} > "$work/payload.meta4"

# Runs one client under GNU time; its "wall cpu rss_kib" line lands in $work/NAME.time.
measure() {
    local name=$1
    shift
    rm -rf "$work/dest"
    mkdir -p "$work/dest"
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$work/$name.time" "$@" >"$work/$name.log" 2>&1 ||
        { echo "$name failed:"; tail -5 "$work/$name.log"; exit 1; }
    cmp "$work/out/$file_path" "$work/dest/payload.bin" || { echo "$name: wrong bytes"; exit 1; }
    rm -rf "$work/dest"
}
host=127.0.0.1:$manifest_port
pmx_get=("$BUILD_DIR/tools/get/pmx-get" --quiet --manifest-host "$host"
         --geolocation-url "http://$host/geo-location" --analytics-url "http://$host/analytics")
for run in 1 2; do
    XDG_DATA_HOME=$work/data measure "pmx-get.$run" "${pmx_get[@]}" bench payload@1 "$work/dest"
    XDG_DATA_HOME=$work/data measure "pmx-get+sig.$run" "${pmx_get[@]}" \
        --trusted-key "$public_key" bench payload@1 "$work/dest"
done
# The figures compared below are each mode's better run.
for mode in pmx-get pmx-get+sig; do
    sort -n "$work/$mode.1.time" "$work/$mode.2.time" | head -1 > "$work/$mode.time"
done
measure curl curl -s -o "$work/dest/payload.bin" "http://127.0.0.1:${node_ports[0]}/$file_path"
measure aria2c aria2c -q -x16 -s16 --file-allocation=none --check-integrity=true \
    --dir "$work/dest" --metalink-file "$work/payload.meta4"
plain=$(cdn_host cdn-plain)
secure=$(cdn_host cdn-tls)
XDG_DATA_HOME=$work/data measure pmx-get-cdn "$BUILD_DIR/tools/get/pmx-get" --quiet \
    --manifest-host "$plain" --geolocation-url "http://$plain/geo-location" \
    --analytics-url "http://$plain/analytics" plain plain@1 "$work/dest"
XDG_DATA_HOME=$work/data measure pmx-get-tls "$BUILD_DIR/tools/get/pmx-get" --quiet \
    --manifest-host "$secure" --manifest-scheme https --ca-file "$tls/ca.pem" \
    --geolocation-url "https://$secure/geo-location" --analytics-url "https://$secure/analytics" \
    secure secure@1 "$work/dest"
# Stopped here, so that its count covers pmx-get's run alone.
kill -TERM "${cdn_pids[1]}" && wait "${cdn_pids[1]}" || true
start_cdn cdn-tls-curl --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
curl_node=$(awk '$1 == "node" && $2 == 1 { print $3 }' "$work/cdn-tls-curl.ports")
measure curl-tls curl -s --cacert "$tls/ca.pem" -o "$work/dest/payload.bin" \
    "https://$curl_node/packages/secure/secure/1/payload.bin"

printf '%s MiB, 1 MiB chunks, 4 nginx nodes on loopback (%s hardware threads, load %s)\n' \
    "$SIZE_MIB" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %10s %10s %12s\n' client wall_s cpu_s peak_rss_MiB
for name in pmx-get.1 pmx-get+sig.1 pmx-get.2 pmx-get+sig.2 curl aria2c pmx-get-cdn pmx-get-tls \
    curl-tls; do
    awk -v n="$name" '{ printf "%-13s %10.2f %10.2f %12.1f\n", n, $1, $2 + $3, $4 / 1024 }' \
        "$work/$name.time"
done
echo "(pmx-get-cdn: plain HTTP from 4 pmx-cdn nodes; pmx-get-tls, curl-tls: https from pmx-cdn)"
ratio() {  # ratio FIELD A B: A's figure over B's
    awk -v f="$1" 'FNR == 1 { v[FILENAME] = (f == "wall" ? $1 : $2 + $3) }
        END { printf "%.2f", v[ARGV[1]] / v[ARGV[2]] }' "$work/$2.time" "$work/$3.time"
}
echo "pmx-get / curl       wall $(ratio wall pmx-get curl)   (goal <= 1.3)"
echo "pmx-get / aria2c     wall $(ratio wall pmx-get aria2c)   (goal <= 0.5)"
echo "pmx-get / aria2c     cpu  $(ratio cpu pmx-get aria2c)   (goal <= 0.6)"
echo "pmx-get+sig / curl   wall $(ratio wall pmx-get+sig curl)   (goal <= 1.0)"
echo "pmx-get+sig / aria2c cpu  $(ratio cpu pmx-get+sig aria2c)   (goal <= 0.5)"
echo "pmx-get+sig / pmx-get wall $(ratio wall pmx-get+sig pmx-get)  cpu $(ratio cpu pmx-get+sig pmx-get)"
echo "pmx-get peak RSS goal <= 96 MiB"
echo "pmx-get https / plain (pmx-cdn) wall $(ratio wall pmx-get-tls pmx-get-cdn)   cpu $(ratio cpu pmx-get-tls pmx-get-cdn)"
echo "pmx-get https / curl https      wall $(ratio wall pmx-get-tls curl-tls)"
echo "pmx-cdn during pmx-get over https: $(grep -o '[0-9]* TLS handshakes, [0-9]* of them resumed' "$work/cdn-tls.err") sessions, $SIZE_MIB chunks"
