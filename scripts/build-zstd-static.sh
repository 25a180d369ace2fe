#!/usr/bin/env bash
# Builds libzstd as a static library from Debian's source package, no legacy
# formats, cached under OUTDIR: usage build-zstd-static.sh OUTDIR CC AR KIND.
# KIND "decompress": decompression only, one thread (the launcher's).
# KIND "full": compression with its worker threads too (the packer's; Debian's
# own libzstd.a has no worker threads, and the packer links none of the host's
# shared libraries).
set -euo pipefail
out=${1:?usage: build-zstd-static.sh OUTDIR CC AR KIND}
cc=${2:?C compiler}
ar=${3:?archiver}
kind=${4:?decompress or full}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -f "$out/lib/libzstd.a" ] && [ -f "$out/include/zstd.h" ] && exit 0

work="$out/src"
bash "$(dirname "$0")/fetch-debian-source.sh" libzstd "$work"
lib="$work/tree/lib"

flags=(-O2 -DNDEBUG -DZSTD_LEGACY_SUPPORT=0 -DZSTD_DISABLE_ASM -I"$lib" -I"$lib/common")
sources=("$lib"/common/*.c "$lib"/decompress/*.c)
if [ "$kind" = full ]; then
  flags+=(-DZSTD_MULTITHREAD=1 -pthread)
  sources+=("$lib"/compress/*.c)
else
  flags+=(-DZSTD_MULTITHREAD=0 -DZSTD_STRIP_ERROR_STRINGS=0)
fi
objs=()
mkdir -p "$work/obj"
for f in "${sources[@]}"; do
  o="$work/obj/$(basename "${f%.c}").o"
  "$cc" "${flags[@]}" -c "$f" -o "$o"
  objs+=("$o")
done
mkdir -p "$out/lib" "$out/include"
rm -f "$out/lib/libzstd.a"
"$ar" rcs "$out/lib/libzstd.a" "${objs[@]}"
cp "$lib/zstd.h" "$lib/zstd_errors.h" "$out/include/"
cp "$work/tree/LICENSE" "$out/LICENSE"
rm -rf "$work"
echo "built $out/lib/libzstd.a"
