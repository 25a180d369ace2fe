#!/usr/bin/env bash
# Builds libzstd for x86_64-w64-mingw32 from Debian's source package: static,
# decompression only, no legacy formats. The result is cached under $1.
set -euo pipefail
exec bash "$(dirname "$0")/build-zstd-static.sh" "${1:?usage: build-zstd-mingw.sh OUTDIR}" \
  x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-ar decompress
