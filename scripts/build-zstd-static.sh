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
rm -rf "$work"; mkdir -p "$work"
# Newest version first; a listed version whose files the mirror no longer has
# is skipped (all of Debian 12's are zstd 1.5.4).
got=
for v in $(apt-cache showsrc libzstd | awk '/^Version:/{print $2}' | sort -rVu); do
  if ( cd "$work" && apt-get source --download-only "libzstd=$v" >/dev/null 2>&1 ); then got=$v; break; fi
  rm -f "$work"/libzstd_*
done
[ -n "$got" ] || { echo "error: could not fetch Debian's source package of libzstd (is there a deb-src entry?)" >&2; exit 1; }
( cd "$work" && dpkg-source -x --skip-patches ./libzstd_*.dsc tree >/dev/null 2>&1 )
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
