#!/usr/bin/env bash
# Runs the README's demo headless, in German, with the programs of the build folder $1, in the
# folder $2, and checks what it reports against what really happened.
#   success: the product installed with the German skin and started with the settings, the
#            log, the analytics posts, the window's picture.
#   error-box: a regular file stands where the product folder must go, so the updater shows an
#            error box: the demo must fail, name the box and keep its picture.
# Either way nothing the demo started is left running.
set -euo pipefail
build_dir=$1
folder=$2
case=${3:-success}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
field() { sed -n "s/^  $1: *//p" <<<"$summary"; }
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
# No process of this run is left: each has the run's folder in its command line.
nothing_left() {
    ! pgrep -af -- "$folder/" >&2 || fail "processes of the demo are still running"
}

rm -rf "$folder"
mkdir -p "$folder"
# A sanitizer build's updater reports its own leaks at exit, not the toolkit's lifetime caches.
LSAN_OPTIONS="suppressions=$(dirname "$0")/toolkit-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
demo=("$(dirname "$0")/../../scripts/demo.sh" --build-dir "$build_dir" --output "$folder/run"
    --language de)

if [ "$case" = error-box ]; then
    product=$folder/home/Arkwell/Meridot\ Update/Zep
    mkdir -p "$(dirname "$product")"
    echo "not a folder" >"$product"
    status=0
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY "${demo[@]}" --data-home "$folder/home" 2>&1) ||
        status=$?
    echo "$said"
    [ "$status" -eq 1 ] || fail "the demo exited with status $status, expected 1"
    [[ $said != *"downloaded, installed and launched"* ]] || fail "the demo claimed success"
    [[ $said != *"the wait is"* ]] || fail "the demo blamed the wait"
    [[ $said == *'error box, "Meridot Update (Zep) – Fehler"'* ]] ||
        fail "the demo does not name the German error box"
    picture=$(sed -n 's/.*picture of the box: \(\/[^ ]*\.png\)$/\1/p' <<<"$said")
    { [ -n "$picture" ] && is_png "$picture"; } || fail "no picture of the error box: '$picture'"
    [[ $said == *"the updater: "*"its output, $folder/run/updater.out"* ]] ||
        fail "the demo does not name the updater's status and output"
    [ "$(cat "$product")" = "not a folder" ] || fail "the demo changed the caller's data folder"
    nothing_left
    exit 0
fi
[ "$case" = success ] || fail "unknown case '$case'"

summary=$(env -u DISPLAY -u WAYLAND_DISPLAY "${demo[@]}") || fail "the demo failed"
echo "$summary"

installed=$(field "installed in")
[ -x "$installed/Contents/MacOS/zep" ] || fail "no installed product at '$installed'"
grep -q '"language": "de"' "$installed/Contents/Resources/zep-skin-de/skin.json" ||
    fail "the German skin is not in the installed bundle"

command_line=$(field "command line")
host=$(sed -n 's/.* -host \(127\.0\.0\.1:[0-9]*\) .*/\1/p' <<<"$command_line")
expected="$(printf '%q' "$installed/Contents/MacOS/zep") -host $host -id arkwell -package zep"
expected+=" -name Zep -folder Zep-Spiele -locale de -skin zep-skin-de/skin.json"
{ [ -n "$host" ] && [ "$command_line" = "$expected" ]; } ||
    fail "command line: got '$command_line', expected '$expected'"

# The updater trusts the signer's key: it fetched both packages' signed release documents.
for release in meridot-dm/current.release zep-skin-de/current.release; do
    grep -q "\"GET /manifests/$release\" 200 " "$folder/run/access.log" ||
        fail "the release document $release was not fetched (see $folder/run/access.log)"
done

log=$(field "log file")
grep -q '"ServiceInitialize"' "$log" || fail "log file '$log' lacks the service's start"

posts=$(field analytics | sed -n 's/^\([0-9]*\) posts received.*/\1/p')
[ "${posts:-0}" -gt 0 ] || fail "no analytics posts reported"
[ "$posts" -eq "$(grep -c . "$folder/run/analytics.jsonl")" ] || fail "analytics count differs"

screenshot=$(field screenshot | sed 's/ (.*//')
is_png "$screenshot" || fail "screenshot '$screenshot' is not a PNG"
[ ! -e "$folder/run/error-box.png" ] || fail "an error box was seen, yet the demo succeeded"

[[ $(field updater) == "exited with status 0,"* ]] || fail "updater: $(field updater)"
nothing_left
