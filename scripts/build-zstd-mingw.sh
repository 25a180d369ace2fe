#!/usr/bin/env bash
# Builds libzstd for x86_64-w64-mingw32 from Debian's source package, static,
# no legacy formats, cached under $1. KIND "decompress" (the default) is the
# launcher's one-thread decoder; "full" adds compression with worker threads
# for quarlo-pack.exe.
set -euo pipefail
exec bash "$(dirname "$0")/build-zstd-static.sh" "${1:?usage: build-zstd-mingw.sh OUTDIR [decompress|full]}" \
  x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-ar "${2:-decompress}"
