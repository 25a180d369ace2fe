#!/usr/bin/env bash
# The same commit gives the same release archives whatever the checkout's
# path: clones HEAD twice, at two paths of different lengths under
# build/reproducible, runs `make release` in each and compares the archives'
# SHA-256. The dependencies built from Debian's sources (build/deps and the
# like) are copied from this checkout so that the check costs two builds of
# our own code; QUARLO_FRESH_DEPS=1 builds them in each clone as well.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
work="$repo/build/reproducible"
rm -rf "$work"
clones=("$work/a/quarlo" "$work/a-second-clone-at-a-longer-path/src/quarlo")
for clone in "${clones[@]}"; do
  git clone --quiet --no-checkout "$repo" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
  if [ "${QUARLO_FRESH_DEPS:-0}" != 1 ]; then
    mkdir -p "$clone/build"
    for dep in deps zstd-host zstd-mingw-full zstd-aarch64 zlib-aarch64; do
      [ -d "$repo/build/$dep" ] && cp -a "$repo/build/$dep" "$clone/build/"
    done
  fi
  echo "make release in $clone"
  make -C "$clone" release >"$clone.log" 2>&1 || { tail -40 "$clone.log" >&2; exit 1; }
done
sums=()
for clone in "${clones[@]}"; do
  sums+=("$(cd "$clone/build/release" && sha256sum -- *.tar.gz *.zip)")
done
echo "${sums[0]}"
if [ "${sums[0]}" != "${sums[1]}" ]; then
  echo "error: the two clones' release archives differ:" >&2
  diff <(echo "${sums[0]}") <(echo "${sums[1]}") >&2 || true
  exit 1
fi
echo "the same archives from both clones"
rm -rf "$work"
