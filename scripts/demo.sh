#!/usr/bin/env bash
# The whole system in one command, on loopback only: installs the dependencies, builds, makes a
# small signed product, publishes it with a skin in two languages, serves them from pmx-cdn with
# three nodes and runs the real updater window against that server (under Xvfb when there is no
# display). Prints where the product went, the command line it was started with, the log file,
# the analytics posts and a picture of the window taken mid-download; stops everything it
# started. It succeeds only when the updater launched the product, exited with status 0 and
# showed no error box; otherwise it says why and exits with 1.
#
#   scripts/demo.sh [--language en|de] [--output DIR] [--data-home DIR] [--build-dir DIR]
#                   [--timeout SECONDS]
#
# --build-dir takes the programs of a build folder of yours as they are (no install, no
# configure; built there only when missing). The run lands in --output (default
# build/demo/demo-run), which is replaced on each run. The updater keeps the product, its
# transfer records and logs in --data-home (default OUTPUT/home/.local/share), which is yours
# when given: the demo neither empties nor removes it.
set -euo pipefail

# The header above, without its comment marks.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }

language=en
build_dir=build/demo
configure=1
output=
data_home=
timeout=120
while [ $# -gt 0 ]; do
    case "$1" in
        --language) language=${2:?}; shift 2 ;;
        --output) output=${2:?}; shift 2 ;;
        --data-home) data_home=${2:?}; shift 2 ;;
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
[ -z "$data_home" ] || [[ $data_home == /* ]] || data_home=$PWD/$data_home
[ -n "$configure" ] || [[ $build_dir == /* ]] || build_dir=$PWD/$build_dir
cd "$(dirname "$0")/.."
output=${output:-$build_dir/demo-run}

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

# One demo at a time per run folder: a second one would empty it under the first.
mkdir -p "$(dirname "$output")"
exec 9>"$output.lock"
flock -n 9 || fail "another demo is running in $output: wait for it, or give another --output"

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
<key>CFBundleVersion</key><string>1.0</string>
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
# Something to download: enough for the progress bar to move on throttled nodes, in more
# chunks (see below) than twice the most the engine fetches at once (32).
head -c $((4 * 1024 * 1024)) /dev/urandom >"$app/Contents/Resources/zep.data"

mkdir -p "$output/keys"
public_key=$("$pack" keygen "$output/keys/signer.pem")
"$pack" sign-bundle --key "$output/keys/signer.pem" "$app" >/dev/null
tar -C "$source_dir" -czf "$source_dir/Meridot.tar.gz" "Meridot Update.app"

for skin in en de; do
    mkdir -p "$source_dir/skin-$skin"
    printf '{"language": "%s", "background": "#1d3557"}\n' "$skin" >"$source_dir/skin-$skin/skin.json"
done

# --- serve it: a manifest host and three nodes on the ports the kernel gives pmx-cdn ---------
# The packages name the nodes, so they are packed once pmx-cdn has printed its ports (it reads
# the files at each request).
cdn_root=$output/cdn
mkdir -p "$cdn_root"
analytics=$output/analytics.jsonl
touch "$analytics"
# Each answer of a node comes at 64 KiB/s, so the window is on screen for a few seconds.
"$cdn" --port 0 --nodes 3 --analytics "$analytics" --access-log "$output/access.log" \
    --faults throttle=65536 --seed 1 "$cdn_root" >"$output/cdn.out" 2>"$output/cdn.err" &
pids+=($!)
cdn_pid=$!
cdn_ready() {
    kill -0 "$cdn_pid" 2>/dev/null || fail "pmx-cdn stopped: $(cat "$output/cdn.err")"
    grep -q '^node 3 ' "$output/cdn.out"
}
wait_for 30 cdn_ready || fail "pmx-cdn did not print its ports within 30 seconds"
host=$(sed -n 's/^manifest //p' "$output/cdn.out")
node_hosts=$(sed -n 's/^node [0-9]* //p' "$output/cdn.out")
nodes=()
for node in $node_hosts; do nodes+=(--node "$node"); done

# Small chunks, more than the engine fetches at once: once half of them have been asked for,
# some are done and the download is under way.
chunk=65536
# Both packages come with release documents signed by the bundle's signer, whose key the updater
# trusts; the release number grows with the clock, so a data folder kept from an earlier demo
# (--data-home) never holds a higher one.
signing=(--signing-key "$output/keys/signer.pem" --release-number "$(date +%s)" --expires 1d)
"$pack" --partner corvane --package meridot-dm --version-id 1.0 --chunk-size "$chunk" \
    "${signing[@]}" "${nodes[@]}" "$source_dir/Meridot.tar.gz" "$cdn_root" >/dev/null
for skin in en de; do
    "$pack" --partner arkwell --package "zep-skin-$skin" --version-id 1.0 --run skin.json \
        "${signing[@]}" "${nodes[@]}" "$source_dir/skin-$skin" "$cdn_root" >/dev/null
done
archive_chunks=$((($(stat -c %s "$source_dir/Meridot.tar.gz") + chunk - 1) / chunk))
say "pmx-cdn serves $cdn_root: manifest host $host, nodes" $node_hosts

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

# The windows' titles in the run's language, product name filled in: the catalogue's
# translation of the English text $1.
title() {
    local text=$1
    if [ "$language" != en ]; then
        text=$(awk -v id="msgid \"$1\"" '$0 == id { getline; sub(/^msgstr "/, ""); sub(/"$/, "");
            print; exit }' "resources/locales/po/$language/arkwell-updater.po")
        [ -n "$text" ] || fail "no $language translation of '$1'"
    fi
    printf '%s\n' "${text//\{1\}/Zep}"
}
main_title=$(title "Meridot Update ({1})")
error_title=$(title "Meridot Update ({1}) Error")

# --- a display -------------------------------------------------------------------------------
# -noreset: without it the server resets whenever its last client leaves, and one of the demo's
# window lookups leaving just as the updater connects made the updater's connection fail.
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$output/xvfb.display" \
        >/dev/null 2>&1 &
    pids+=($!)
    xvfb_pid=$!
    xvfb_ready() {
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb stopped"
        grep -q '[0-9]' "$output/xvfb.display"
    }
    wait_for 30 xvfb_ready || fail "Xvfb did not start within 30 seconds"
    DISPLAY=":$(tr -dc 0-9 <"$output/xvfb.display")"
    export DISPLAY
    say "no display: the window opens on Xvfb $DISPLAY"
fi

# --- run the updater ------------------------------------------------------------------------
# The product, its records and logs go below the demo folder (or --data-home), not the user's
# own data folder; no proxy of the user's stands between the updater and loopback.
data_home=${data_home:-$output/home/.local/share}
mkdir -p "$data_home"
product=$data_home/Arkwell/Meridot\ Update/Zep
XDG_DATA_HOME=$data_home GSETTINGS_BACKEND=memory NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 \
    env -u http_proxy -u https_proxy -u all_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY \
    "$updater_app/Contents/MacOS/meridot-update" >"$output/updater.out" 2>&1 &
pids+=($!)
updater_pid=$!
say "the updater runs (language $language); waiting for it to launch the product"

# The id of the top-level window titled exactly $1, if one is on screen (titles in UTF-8).
# Never fails: the loop's early break can end sed by SIGPIPE, which pipefail would turn into
# the silent end of the whole demo.
window_id() {
    LC_ALL=C.UTF-8 xwininfo -root -tree 2>/dev/null |
        sed -n 's/^ *\(0x[0-9a-f]*\) "\(.*\)": (.*/\1 \2/p' |
        while read -r id name; do
            [ "$name" != "$1" ] || { echo "$id"; break; }
        done || true
}
# A PNG of window $1 in file $2.
take_picture() {
    xwd -silent -id "$1" 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$2.tmp" 2>/dev/null &&
        [ -s "$2.tmp" ] && mv "$2.tmp" "$2"
}
# The download manager's chunks the nodes have been asked for so far.
chunks_asked() {
    { awk -v manifest="$host" '$1 != manifest && $5 == 206 && index($4, "/meridot-dm/")' \
        "$output/access.log" 2>/dev/null || true; } | wc -l
}
# Until the download is over: then the installer unpacks into a staging folder and swaps it
# in (the bundle's folder itself is there from the start, made for the skin).
downloading() {
    ! compgen -G "$product/.install-*" >/dev/null &&
        [ ! -e "$product/Meridot Update.app/Contents/Info.plist" ]
}
updater_gone() { ! kill -0 "$updater_pid" 2>/dev/null; }
# Sets updater_status to how the updater ended, once it has.
collect_updater() {
    local status=0 signal
    wait "$updater_pid" || status=$?
    if [ "$status" -gt 128 ] && signal=$(kill -l "$status" 2>/dev/null); then
        updater_status="ended by signal $signal"
    else
        updater_status="exited with status $status"
    fi
}

# Watches the run until the updater ends, an error box appears or the wait is over. The picture
# of the main window is taken when it first shows and again once half of the download manager's
# chunks have been asked for and the download is not over (with the engine's parallel requests
# the bar is then well under way); an error box gets a picture of its own.
screenshot=$output/updater-window.png
error_picture=$output/error-box.png
shot=
mid_download=
error_seen=
timed_out=
updater_status=
# Microseconds since the epoch: SECONDS may tick over just after the wait began.
microseconds() { echo "${EPOCHREALTIME//[.,]/}"; }
deadline=$(($(microseconds) + timeout * 1000000))
while :; do
    if updater_gone; then
        collect_updater
        break
    fi
    id=$(window_id "$error_title")
    if [ -n "$id" ]; then
        error_seen=1
        take_picture "$id" "$error_picture" || error_picture=
        [ -n "$shot" ] || { id=$(window_id "$main_title") && [ -n "$id" ] &&
            take_picture "$id" "$screenshot" && shot=$screenshot; } || true
        break
    fi
    id=$(window_id "$main_title")
    if [ -n "$id" ] && [ -z "$mid_download" ]; then
        asked=$(chunks_asked)
        if [ $((2 * asked)) -ge "$archive_chunks" ] && downloading; then
            take_picture "$id" "$screenshot" && shot=$screenshot && downloading &&
                mid_download=$asked
        elif [ -z "$shot" ]; then
            take_picture "$id" "$screenshot" && shot=$screenshot
        fi
    fi
    if [ "$(microseconds)" -ge "$deadline" ]; then
        timed_out=1
        break
    fi
    sleep 0.2
done
rm -f "$screenshot.tmp" "$output/error-box.png.tmp"

# The error box waits for someone to press OK, and nobody is there to: the demo ends the run.
if [ -n "$error_seen$timed_out" ] && [ -z "$updater_status" ]; then
    kill "$updater_pid" 2>/dev/null || true
    wait_for 30 updater_gone || kill -KILL "$updater_pid" 2>/dev/null || true
    collect_updater
    updater_status+=" (stopped by the demo)"
fi

launched() { [ -e "$product/launched.txt" ]; }
# The product writes its record a moment after the updater has started it and gone.
reason=
if [ -n "$error_seen" ]; then
    reason="the updater showed an error box, \"$error_title\" (its text is in its picture"
    reason+=" and may be in the updater's output); picture of the box:"
    reason+=" ${error_picture:-none (it could not be taken)}"
elif [ -n "$timed_out" ]; then
    reason="the updater neither launched the product nor ended: the wait is $timeout seconds"
    reason+=" (--timeout)"
elif [ "$updater_status" != "exited with status 0" ]; then
    reason="the updater $updater_status"
elif ! wait_for 10 launched; then
    reason="the updater exited with status 0, but the product did not start (no"
    reason+=" $product/launched.txt 10 seconds later)"
elif [ -z "$shot" ]; then
    reason="the updater's window, \"$main_title\", was never seen on $DISPLAY"
fi
if [ -n "$reason" ]; then
    say "FAILED: $reason"
    say "the updater: $updater_status; its output, $output/updater.out:"
    sed 's/^/    /' "$output/updater.out" >&2
    fail "everything is in $output"
fi

log=$(find "$product/logs" -name 'Log.*.txt' 2>/dev/null | sort | tail -n 1)
posts=$(grep -c . "$analytics" || true)
if [ -n "$mid_download" ]; then
    moment="mid-download: $mid_download of the download manager's $archive_chunks chunks asked for"
else
    moment="as the window opened: the download was over before a later picture"
fi

cat <<EOF

Pellumax demo: the updater downloaded, installed and launched the product
  installed in:   $product/Meridot Update.app
  skin:           $(find "$product/Meridot Update.app/Contents/Resources" -mindepth 1 -maxdepth 1 -name 'zep-skin-*' -printf '%p\n' | head -n 1)
  command line:   $(cat "$product/launched.txt")
  log file:       ${log:-none}
  analytics:      $posts posts received by pmx-cdn, in $analytics
  screenshot:     $shot ($moment)
  updater:        $updater_status, its output in $output/updater.out
  everything:     $output
EOF
if [ "$posts" -gt 0 ]; then
    echo "  analytics posts:"
    cut -c 1-160 "$analytics" | sed 's/^/    /'
fi
