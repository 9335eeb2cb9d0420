#!/usr/bin/env bash
# Fails when a folder of the product includes, directly or through others, a folder that
# includes it back. Units are the top folders, with each engine/ folder a unit of its own
# (file/posix counts as file, updater/signature as updater). Prints the include graph with
# counts, then the loop if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only our own headers count: a library's header names no file of this tree.
edges=$(grep -rn --include=*.h --include=*.cpp '^#include "' platform file http engine updater tools |
    sed -E 's#^([^:]+):[0-9]+:\#include "([^"]+)".*#\1 \2#' |
    while read -r from to; do [ -e "$to" ] && printf '%s %s\n' "$from" "$to"; done |
    sed -E 's#(^| )(engine/[a-z]+|[a-z]+)/[^ ]*#\1\2#g' | awk '$1 != $2')
sort <<<"$edges" | uniq -c | awk '{ printf "%5d  %s -> %s\n", $1, $2, $3 }'
# tsort orders dependencies and reports the units of any loop on stderr.
if ! sort -u <<<"$edges" | tsort >/dev/null 2>"${TMPDIR:-/tmp}/layers.$$"; then
    cat "${TMPDIR:-/tmp}/layers.$$"
    rm -f "${TMPDIR:-/tmp}/layers.$$"
    echo "check-layers: the folders above include each other in a loop" >&2
    exit 1
fi
rm -f "${TMPDIR:-/tmp}/layers.$$"
echo "check-layers: no folder includes one that includes it back"
