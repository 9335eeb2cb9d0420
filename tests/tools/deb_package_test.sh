#!/usr/bin/env bash
# Packs the tools built in the build folder $1 as the Debian package, unpacks it into the scratch
# root $2 and runs the tools from there: each answers --help, and the installed pmx-pack packs a
# folder. The tools' own tests build the programs it packs.
set -euo pipefail
build_dir=$1
scratch=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
# Without the library dependencies: dpkg-shlibdeps spends seconds per library searching the
# package database, and which packages those are is Debian's business, not the tools'.
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" \
    -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
debs=("$scratch"/package/*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb --field "$deb" Package)" = pellumax-tools ] || fail "package name"

root=$scratch/root
dpkg -x "$deb" "$root"
for tool in pmx-pack pmx-cdn pmx-get; do
    [ -x "$root/usr/bin/$tool" ] || fail "$tool is not installed in /usr/bin"
    help=$("$root/usr/bin/$tool" --help) || fail "$tool --help failed"
    [[ $help == "Usage: $tool "* ]] || fail "$tool --help says: $help"
done
[ -x "$root/usr/bin/pmx_pac_helper" ] || fail "the proxy helper is not beside pmx-get"

mkdir -p "$scratch/folder"
echo hello >"$scratch/folder/a.txt"
"$root/usr/bin/pmx-pack" --partner p --package app --version-id 1 --node 127.0.0.1:1 \
    "$scratch/folder" "$scratch/out" >/dev/null || fail "the installed pmx-pack failed"
{ [ -f "$scratch/out/packages/p/app/1/a.txt" ] && [ -f "$scratch/out/manifests/app/1.xml" ]; } ||
    fail "the installed pmx-pack wrote no package"
