#!/usr/bin/env bash
# `make bench`: makes what the benchmarks need under build/bench (corpus, the
# 7-Zip binaries, the checksum tool, a Wine prefix of their own) and runs them.
# Figures only; see bench/RESULTS.md for a full run. QUARLO_BENCH_PROFILE=1
# adds the profile of launcher starts (bench/profile.py).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench
mkdir -p "$out"

probe=build/windows/tests/wine/windows/probe.exe
[ -x build/host/pack/quarlo-pack ] && [ -f "$probe" ] || { echo "error: build both trees first (make bench does)" >&2; exit 1; }

# 7-Zip for the comparison, from the npm registry; npm is Debian's package
# where the machine's Node.js does not bring its own.
if [ ! -f "$out/node_modules/7zip-bin/win/x64/7za.exe" ]; then
  command -v npm >/dev/null || apt-get install -y -qq --no-install-recommends npm >/dev/null
  npm install --silent --no-audit --no-fund --prefix "$out" 7zip-bin@5.2.0 >/dev/null
fi
chmod +x "$out/node_modules/7zip-bin/linux/x64/7za"

g++ -O2 -std=c++17 -o "$out/crc-files" bench/crc_files.cpp -lz
python3 bench/make-corpus.py "$probe" resources/default.ico "$out/corpus"
bash scripts/wine-prefix.sh "$out/wineprefix"
python3 bench/bench.py
python3 bench/fixed-size.py
# Where the time of a start goes (perf under Wine, about a minute more).
if [ -n "${QUARLO_BENCH_PROFILE:-}" ]; then python3 bench/profile.py; fi
