#!/usr/bin/env bash
# The whole system in one command, on loopback only: installs the dependencies, builds, makes a
# small signed product, publishes it with a skin in two languages, serves them from pmx-cdn with
# three nodes and runs the real updater window against that server (under Xvfb when there is no
# display). Prints where the product went, the command line it was started with, the log file,
# the analytics posts and a screenshot of the window; stops everything it started.
#
#   scripts/demo.sh [--language en|de] [--output DIR] [--build-dir DIR] [--timeout SECONDS]
#
# --build-dir takes the programs of a build folder of yours as they are (no install, no
# configure; built there only when missing). The run lands in --output (default
# build/demo/demo-run), which is replaced on each run.
set -euo pipefail

# The header above, without its comment marks.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }

language=en
build_dir=build/demo
configure=1
output=
timeout=120
while [ $# -gt 0 ]; do
    case "$1" in
        --language) language=${2:?}; shift 2 ;;
        --output) output=${2:?}; shift 2 ;;
        --build-dir) build_dir=${2:?}; configure=; shift 2 ;;
        --timeout) timeout=${2:?}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "demo: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
done
case "$language" in en | de) ;; *) echo "demo: --language is en or de" >&2; exit 2 ;; esac
case "$timeout" in '' | *[!0-9]*) echo "demo: --timeout takes whole seconds" >&2; exit 2 ;; esac
# Folders given on the command line are the caller's; the default ones are the repository's.
[ -z "$output" ] || [[ $output == /* ]] || output=$PWD/$output
[ -n "$configure" ] || [[ $build_dir == /* ]] || build_dir=$PWD/$build_dir
cd "$(dirname "$0")/.."
output=${output:-$build_dir/demo-run}
source bench/free_port.sh

say() { printf 'demo: %s\n' "$*" >&2; }
fail() {
    say "$*"
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# --- build ----------------------------------------------------------------------------------
if [ -n "$configure" ]; then
    scripts/install-deps.sh >&2
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_BUILD_TESTS=OFF \
        -DPMX_BUILD_BENCH=OFF "${launcher[@]}" >&2
fi
pack=$build_dir/tools/pack/pmx-pack
cdn=$build_dir/tools/cdn/pmx-cdn
info_plist=$build_dir/updater/pmx-info-plist
updater_bundle="$build_dir/updater/Meridot Update.app"
built() {
    local program
    for program in "$pack" "$cdn" "$info_plist" "$updater_bundle/Contents/MacOS/meridot-update"; do
        [ -x "$program" ] || return 1
    done
}
# A given build folder is used as it is when it has the programs.
if [ -n "$configure" ] || ! built; then
    say "building the tools and the updater in $build_dir"
    cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
        --target pmx-pack pmx-cdn pmx-info-plist meridot-update-bundle >&2
fi

# Every run starts afresh; a folder the demo did not make is never deleted.
if [ -e "$output" ] && [ ! -e "$output/.pmx-demo" ]; then
    fail "$output exists and is not a demo folder: give another --output"
fi
rm -rf "$output"
mkdir -p "$output"
touch "$output/.pmx-demo"
output=$(cd "$output" && pwd)

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the product: a signed bundle whose program writes down how it was started --------------
source_dir=$output/source
app="$source_dir/Meridot Update.app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
cat >"$app/Contents/Info.plist" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>zep</string>
<key>CFBundleName</key><string>Zep</string>
<key>CFBundleIdentifier</key><string>com.arkwell.zep</string>
</dict></plist>
EOF
cat >"$app/Contents/MacOS/zep" <<'EOF'
#!/bin/bash
# The demo's product: writes the command line it was started with beside its bundle.
bundle=$(cd "$(dirname "$0")/../.." && pwd)
printf '%q' "$0" >"$bundle/../launched.tmp"
printf ' %q' "$@" >>"$bundle/../launched.tmp"
mv "$bundle/../launched.tmp" "$bundle/../launched.txt"
EOF
chmod 755 "$app/Contents/MacOS/zep"
# Something to download: enough for the progress bar to move on throttled nodes.
head -c $((2 * 1024 * 1024)) /dev/urandom >"$app/Contents/Resources/zep.data"

mkdir -p "$output/keys"
public_key=$("$pack" keygen "$output/keys/signer.pem")
"$pack" sign-bundle --key "$output/keys/signer.pem" "$app" >/dev/null
tar -C "$source_dir" -czf "$source_dir/Meridot.tar.gz" "Meridot Update.app"

for skin in en de; do
    mkdir -p "$source_dir/skin-$skin"
    printf '{"language": "%s", "background": "#1d3557"}\n' "$skin" >"$source_dir/skin-$skin/skin.json"
done

# --- serve it: a manifest host and three nodes on consecutive free loopback ports -----------
ports_free() {
    local port
    for port in "$@"; do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 1
    done
    return 0
}
for _ in 1 2 3 4 5 6 7 8 9 10; do
    host_port=$(free_port)
    [ "$host_port" -lt 65530 ] && ports_free $((host_port + 1)) $((host_port + 2)) $((host_port + 3)) &&
        break
    host_port=
done
[ -n "$host_port" ] || fail "found no four free loopback ports in a row"
host=127.0.0.1:$host_port
nodes=(--node "127.0.0.1:$((host_port + 1))" --node "127.0.0.1:$((host_port + 2))"
    --node "127.0.0.1:$((host_port + 3))")

cdn_root=$output/cdn
"$pack" --partner corvane --package meridot-dm --version-id 1.0 --chunk-size 256K "${nodes[@]}" \
    "$source_dir/Meridot.tar.gz" "$cdn_root" >/dev/null
for skin in en de; do
    "$pack" --partner arkwell --package "zep-skin-$skin" --version-id 1.0 --run skin.json \
        "${nodes[@]}" "$source_dir/skin-$skin" "$cdn_root" >/dev/null
done

analytics=$output/analytics.jsonl
touch "$analytics"
# Each answer of a node comes at 64 KiB/s, so the window is on screen for a few seconds.
"$cdn" --port "$host_port" --nodes 3 --analytics "$analytics" --access-log "$output/access.log" \
    --faults throttle=65536 --seed 1 "$cdn_root" >"$output/cdn.out" 2>"$output/cdn.err" &
pids+=($!)
cdn_pid=$!
cdn_ready() {
    kill -0 "$cdn_pid" 2>/dev/null || fail "pmx-cdn stopped: $(cat "$output/cdn.err")"
    grep -q '^node 3 ' "$output/cdn.out"
}
wait_for 30 cdn_ready || fail "pmx-cdn did not start"
say "pmx-cdn serves $cdn_root: manifest host $host, nodes on ports $((host_port + 1))-$((host_port + 3))"

# --- the updater's bundle, pointed at that server -------------------------------------------
mkdir -p "$output/updater"
cp -R "$updater_bundle" "$output/updater/"
updater_app="$output/updater/Meridot Update.app"
"$info_plist" "$updater_app/Contents/Info.plist" \
    "com.corvanetech.pmx.ManifestHost=$host" \
    "com.corvanetech.pmx.GeolocationUrl=http://$host/geo-location" \
    "com.corvanetech.pmx.TransferAnalyticsUrl=http://$host/analytics/transfers" \
    "com.corvanetech.pmx.EventAnalyticsUrl=http://$host/analytics/events" \
    "com.corvanetech.pmx.CorvanePartnerId=corvane" \
    "com.corvanetech.pmx.DownloadManagerId=meridot-dm" \
    "com.corvanetech.pmx.PartnerId=arkwell" \
    "com.corvanetech.pmx.SkinId=en=zep-skin-en;de=zep-skin-de" \
    "com.corvanetech.pmx.Name=en=Zep;de=Zep" \
    "com.corvanetech.pmx.Folder=en=Zep Games;de=Zep-Spiele" \
    "com.corvanetech.pmx.PackageId=en=zep;de=zep" \
    "com.corvanetech.pmx.Languages=en=English;de=Deutsch" \
    "com.corvanetech.pmx.InitialLanguage=$language" \
    "com.corvanetech.pmx.SignerPublicKey=$public_key"

# --- a display -------------------------------------------------------------------------------
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$output/xvfb.display" \
        >/dev/null 2>&1 &
    pids+=($!)
    xvfb_pid=$!
    xvfb_ready() {
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb stopped"
        grep -q '[0-9]' "$output/xvfb.display"
    }
    wait_for 30 xvfb_ready || fail "Xvfb did not start"
    DISPLAY=":$(tr -dc 0-9 <"$output/xvfb.display")"
    export DISPLAY
    say "no display: the window opens on Xvfb $DISPLAY"
fi

# --- run the updater ------------------------------------------------------------------------
# The product, its records and logs go below the demo folder, not the user's own data folder;
# no proxy of the user's stands between the updater and loopback.
data_home=$output/home/.local/share
mkdir -p "$data_home"
product=$data_home/Arkwell/Meridot\ Update/Zep
XDG_DATA_HOME=$data_home GSETTINGS_BACKEND=memory NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 \
    env -u http_proxy -u https_proxy -u all_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY \
    "$updater_app/Contents/MacOS/meridot-update" >"$output/updater.out" 2>&1 &
pids+=($!)
updater_pid=$!
say "the updater runs (language $language); waiting for it to launch the product"

# The picture of the window: one as soon as it is on screen, replaced by one a moment later
# (with the download under way) if the window is still there.
screenshot=$output/updater-window.png
window_id() { xwininfo -root -tree 2>/dev/null | awk '/"Meridot Update/ { print $1; exit }'; }
updater_gone() { ! kill -0 "$updater_pid" 2>/dev/null; }
window_shown() { [ -n "$(window_id)" ] || updater_gone; }
take_picture() {
    local id
    id=$(window_id)
    [ -n "$id" ] && xwd -silent -id "$id" 2>/dev/null | xwdtopnm 2>/dev/null |
        pnmtopng >"$screenshot.tmp" 2>/dev/null && [ -s "$screenshot.tmp" ] &&
        mv "$screenshot.tmp" "$screenshot"
}
shot=
if wait_for 30 window_shown; then
    take_picture && shot=$screenshot
    sleep 1.5
    take_picture && shot=$screenshot
fi
rm -f "$screenshot.tmp"

launched() { [ -e "$product/launched.txt" ]; }
launched_or_gone() { launched || updater_gone; }
# The product writes its record a moment after the updater has started it and gone.
if ! { wait_for "$timeout" launched_or_gone && wait_for 10 launched; }; then
    say "the product was not launched (the wait is $timeout seconds); the updater said:"
    cat "$output/updater.out" >&2
    fail "see $output"
fi
# The updater closes its window and exits once the product has started.
updater_status="still running, stopped"
if wait_for 30 updater_gone; then
    updater_status=0
    wait "$updater_pid" || updater_status=$?
    updater_status="exited with status $updater_status"
fi

log=$(find "$product/logs" -name 'Log.*.txt' 2>/dev/null | sort | tail -n 1)
posts=$(grep -c . "$analytics" || true)

cat <<EOF

Pellumax demo: the updater downloaded, installed and launched the product
  installed in:   $product/Meridot Update.app
  skin:           $(find "$product/Meridot Update.app/Contents/Resources" -mindepth 1 -maxdepth 1 -name 'zep-skin-*' -printf '%p\n' | head -n 1)
  command line:   $(cat "$product/launched.txt")
  log file:       ${log:-none}
  analytics:      $posts posts received by pmx-cdn, in $analytics
  screenshot:     ${shot:-none (the window was not seen)}
  updater:        $updater_status, its output in $output/updater.out
  everything:     $output
EOF
if [ "$posts" -gt 0 ]; then
    echo "  analytics posts:"
    cut -c 1-160 "$analytics" | sed 's/^/    /'
fi
