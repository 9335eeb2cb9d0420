#!/usr/bin/env bash
# Runs Clang's thread-safety analysis (-Wthread-safety as an error) over every source of the
# folders whose locks are annotated, with the include paths and definitions of the build's
# compile_commands.json. Configures a build folder (PMX_TSA_BUILD_DIR, default
# build/thread-safety); builds nothing.
#   scripts/thread-safety-check.sh            every source of those folders
#   scripts/thread-safety-check.sh FILE...    only these
set -euo pipefail
cd "$(dirname "$0")/.."

FOLDERS=(engine/work engine/transfer engine/service engine/model file)
BUILD_DIR=${PMX_TSA_BUILD_DIR:-build/thread-safety}
CLANGXX=${CLANGXX:-clang++}
if ! command -v "$CLANGXX" >/dev/null; then
    echo "thread-safety-check: $CLANGXX not found (scripts/install-deps.sh installs clang)" >&2
    exit 1
fi

# Configured every time (quick when nothing changed), so sources added since are in the database.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPMX_BUILD_TESTS=OFF \
    -DPMX_BUILD_BENCH=OFF >/dev/null
DB="$BUILD_DIR/compile_commands.json"
ROOT=$(pwd -P)

# The -I, -isystem and -D options of one file's compile command, one per line.
flags_of() {
    local file=$1 command
    command=$(grep -B2 -F "\"file\": \"$ROOT/$file\"" "$DB" |
        sed -n 's/^ *"command": "\(.*\)",$/\1/p' | head -n1)
    [ -n "$command" ] || return 1
    # JSON escapes, then the shell's quoting (xargs honours it).
    sed -e 's/\\"/"/g' -e 's/\\\\/\\/g' <<<"$command" | xargs -n1 printf '%s\n' |
        awk 'take { print; take = 0; next }
             /^-isystem$/ { print; take = 1; next }
             /^-(I|D|isystem)./ { print }'
}

check_one() {
    local file=$1 flags
    if ! flags=$(flags_of "$file"); then
        echo "thread-safety-check: $file is not in $DB" >&2
        return 1
    fi
    mapfile -t args <<<"$flags"
    "$CLANGXX" -std=c++17 -fsyntax-only -Wthread-safety -Werror "${args[@]}" "$file"
}
export -f flags_of check_one
export DB CLANGXX ROOT

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- "${FOLDERS[@]/%//*.cpp}")
fi
if printf '%s\0' "${files[@]}" | xargs -0 -n1 -P2 bash -c 'check_one "$0"'; then
    echo "thread-safety-check: ${#files[@]} files clean"
else
    echo "thread-safety-check: the analysis failed (see above)" >&2
    exit 1
fi
