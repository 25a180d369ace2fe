#!/usr/bin/env bash
# Builds libzstd for x86_64-w64-mingw32 from Debian's source package: static,
# decompression only, no legacy formats. The result is cached under $1.
set -euo pipefail
out=${1:?usage: build-zstd-mingw.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -f "$out/lib/libzstd.a" ] && [ -f "$out/include/zstd.h" ] && exit 0

work="$out/src"
rm -rf "$work"; mkdir -p "$work"
# Newest version first; a listed version whose files the mirror no longer has is skipped.
got=
for v in $(apt-cache showsrc libzstd | awk '/^Version:/{print $2}' | sort -rVu); do
  if ( cd "$work" && apt-get source --download-only "libzstd=$v" >/dev/null 2>&1 ); then got=$v; break; fi
  rm -f "$work"/libzstd_*
done
[ -n "$got" ] || { echo "error: could not fetch Debian's source package of libzstd (is there a deb-src entry?)" >&2; exit 1; }
( cd "$work" && dpkg-source -x --skip-patches ./libzstd_*.dsc tree >/dev/null )
lib="$work/tree/lib"

cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
flags=(-O2 -DNDEBUG -DZSTD_LEGACY_SUPPORT=0 -DZSTD_MULTITHREAD=0 -DZSTD_DISABLE_ASM
       -DZSTD_STRIP_ERROR_STRINGS=0 -I"$lib" -I"$lib/common")
objs=()
mkdir -p "$work/obj"
for f in "$lib"/common/*.c "$lib"/decompress/*.c; do
  o="$work/obj/$(basename "${f%.c}").o"
  "$cc" "${flags[@]}" -c "$f" -o "$o"
  objs+=("$o")
done
mkdir -p "$out/lib" "$out/include"
rm -f "$out/lib/libzstd.a"
"$ar" rcs "$out/lib/libzstd.a" "${objs[@]}"
cp "$lib/zstd.h" "$lib/zstd_errors.h" "$out/include/"
rm -rf "$work"
echo "built $out/lib/libzstd.a"
