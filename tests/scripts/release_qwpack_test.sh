#!/usr/bin/env bash
# The studio's qwpack (the Release build, without the sanitizers, optimized across files) beside
# the tests' one (the same code under the sanitizers): on real files, each packer's stream is the
# same byte for byte from both builds, and the studio's qwpack decodes it back to the input.
#
#   release_qwpack_test.sh STUDIO-QWPACK TESTED-QWPACK WORK-FOLDER
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
studio=$1 tested=$2 work=$3
fail() { echo "release_qwpack_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# Text of this tree, the license texts and a DLL of this machine (scripts/setup installs Wine),
# and the demo update's files (code page 932 text); the larger ones take the finder's thread.
cat "$root"/package/*.cpp "$root"/tools/packer/*.cpp >"$work/sources.txt"
cat /usr/share/common-licenses/* >"$work/licenses.txt"
inputs=("$work/sources.txt" "$work/licenses.txt"
        /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll "$root"/res/demo-update/*)

for input in "${inputs[@]}"; do
  name=$(basename "$input")
  size=$(stat -c %s "$input")
  for packer in greedy best; do
    flags=()
    [ "$packer" = best ] && flags=(--best)
    "$studio" encode "${flags[@]}" "$input" "$work/$name.$packer.studio" >/dev/null
    "$tested" encode "${flags[@]}" "$input" "$work/$name.$packer.tested" >/dev/null
    cmp -s "$work/$name.$packer.studio" "$work/$name.$packer.tested" ||
      fail "$name: the $packer streams of the two builds differ"
    "$studio" decode "$work/$name.$packer.studio" "$work/$name.$packer.out" "$size" >/dev/null
    cmp -s "$input" "$work/$name.$packer.out" || fail "$name: the $packer stream decodes otherwise"
  done
done
echo "release_qwpack_test: ${#inputs[@]} files, greedy and --best: the same streams from both" \
  "builds, decoded back"
