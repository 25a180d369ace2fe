#!/usr/bin/env bash
# Builds zlib as a static library from Debian's source package, cached under
# OUTDIR: usage build-zlib-static.sh OUTDIR CC AR. For the packers of other
# processors, whose compilers have no zlib of their own (the host's and
# MinGW-w64's come from Debian's packages).
set -euo pipefail
out=${1:?usage: build-zlib-static.sh OUTDIR CC AR}
cc=${2:?C compiler}
ar=${3:?archiver}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -f "$out/lib/libz.a" ] && [ -f "$out/include/zlib.h" ] && exit 0

work="$out/src"
bash "$(dirname "$0")/fetch-debian-source.sh" zlib "$work"
tree="$work/tree"
objs=()
mkdir -p "$work/obj"
for name in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
  "$cc" -O2 -DNDEBUG -D_LARGEFILE64_SOURCE=1 -DHAVE_UNISTD_H -I"$tree" -c "$tree/$name.c" -o "$work/obj/$name.o"
  objs+=("$work/obj/$name.o")
done
mkdir -p "$out/lib" "$out/include"
rm -f "$out/lib/libz.a"
"$ar" rcs "$out/lib/libz.a" "${objs[@]}"
cp "$tree/zlib.h" "$tree/zconf.h" "$out/include/"
rm -rf "$work"
echo "built $out/lib/libz.a"
