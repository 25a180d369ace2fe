#!/usr/bin/env bash
# What the benchmarks need beyond the build and scripts/install-deps.sh, made
# under build/bench once: 7-Zip for Windows and Linux (the npm package
# 7zip-bin, through npm, which install-deps.sh brings), the native checksum
# tool, the per-file calls program and the GUI program for Windows, and a
# Wine prefix of the bench's own.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench
mkdir -p "$out"
[ -x build/host/pack/quarlo-pack ] && [ -f build/windows/tests/wine/windows/probe.exe ] \
  || { echo "error: build both trees first (make bench does)" >&2; exit 1; }

if [ ! -f "$out/node_modules/7zip-bin/win/x64/7za.exe" ]; then
  command -v npm >/dev/null || { echo "error: npm is missing: run scripts/install-deps.sh" >&2; exit 1; }
  npm install --silent --no-audit --no-fund --prefix "$out" 7zip-bin@5.2.0 >/dev/null
fi
chmod +x "$out/node_modules/7zip-bin/linux/x64/7za"

g++ -O2 -std=c++17 -o "$out/crc-files" bench/crc_files.cpp -lz
g++ -O2 -std=c++17 -o "$out/checksum-speed" bench/checksum_speed.cpp core/checksum.cpp -lz
g++ -O2 -std=c++17 -o "$out/sha256-speed" bench/sha256_speed.cpp pack/base/sha256.cpp pack/platform/posix.cpp \
  pack/platform/utf.cpp
x86_64-w64-mingw32-g++-posix -O2 -municode -static -o "$out/file-calls.exe" bench/file_calls.cpp core/checksum.cpp -lz
x86_64-w64-mingw32-g++-posix -O2 -municode -mwindows -static -o "$out/gui-child.exe" bench/gui_child.cpp
bash scripts/wine-prefix.sh "$out/wineprefix"
