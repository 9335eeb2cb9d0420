#!/usr/bin/env bash
# Runs the README's demo headless, in German, with the programs of the build folder $1 and its
# output in $2, and checks what it reports against what really happened: the product installed
# with the German skin and started with the settings, the log, the analytics posts, the window's
# picture, and nothing left running.
set -euo pipefail
build_dir=$1
output=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
field() { sed -n "s/^  $1: *//p" <<<"$summary"; }

rm -rf "$output"
# A sanitizer build's updater reports its own leaks at exit, not the toolkit's lifetime caches.
LSAN_OPTIONS="suppressions=$(dirname "$0")/toolkit-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
summary=$(env -u DISPLAY -u WAYLAND_DISPLAY "$(dirname "$0")/../../scripts/demo.sh" \
    --build-dir "$build_dir" --output "$output" --language de) || fail "the demo failed"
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

log=$(field "log file")
grep -q '"ServiceInitialize"' "$log" || fail "log file '$log' lacks the service's start"

posts=$(field analytics | sed -n 's/^\([0-9]*\) posts received.*/\1/p')
[ "${posts:-0}" -gt 0 ] || fail "no analytics posts reported"
[ "$posts" -eq "$(grep -c . "$output/analytics.jsonl")" ] || fail "analytics count differs"

screenshot=$(field screenshot)
[ "$(head -c 8 "$screenshot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "screenshot '$screenshot' is not a PNG"

[[ $(field updater) == "exited with status 0,"* ]] || fail "updater: $(field updater)"

# The demo stopped its server: nothing answers on the manifest host any more.
! (exec 3<>"/dev/tcp/${host%:*}/${host#*:}") 2>/dev/null || fail "pmx-cdn still answers on $host"
