#!/usr/bin/env bash
# `make bench`: makes what the benchmarks need under build/bench (corpora, the
# 7-Zip binaries, the checksum tool, the per-file calls program, a Wine prefix
# of their own) and runs them. Figures only; see bench/RESULTS.md for a full
# run. The corpora of 10,000 files and of 2,000 folders run every time;
# QUARLO_BENCH_LARGE=1 adds the 500 MB one (about half an hour more), and
# QUARLO_BENCH_PROFILE=1 the profile of launcher starts (bench/profile.py).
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
g++ -O2 -std=c++17 -o "$out/checksum-speed" bench/checksum_speed.cpp core/checksum.cpp -lz
g++ -O2 -std=c++17 -o "$out/sha256-speed" bench/sha256_speed.cpp pack/output/sha256.cpp pack/platform/posix.cpp \
  pack/platform/utf.cpp
x86_64-w64-mingw32-g++-posix -O2 -municode -static -o "$out/file-calls.exe" bench/file_calls.cpp
x86_64-w64-mingw32-g++-posix -O2 -municode -mwindows -static -o "$out/gui-child.exe" bench/gui_child.cpp
python3 bench/make-corpus.py "$probe" resources/default.ico "$out/corpus"
scale=(many-files many-folders)
if [ -n "${QUARLO_BENCH_LARGE:-}" ]; then scale+=(large); fi
python3 bench/make-scale-corpora.py "$probe" "$out/scale" "${scale[@]}"
bash scripts/wine-prefix.sh "$out/wineprefix"
"$out/checksum-speed"
"$out/sha256-speed"
python3 bench/bench.py
# The system's Python: the PE reader is Debian's python3-pefile.
/usr/bin/python3 bench/fixed-size.py
python3 bench/startup.py
python3 bench/startup_trace.py
python3 bench/scale.py "${scale[@]}"
# The floor call by call (file-calls.exe ... breakdown) on the small-file corpora.
python3 bench/call_breakdown.py
# Per file with the Wine server and the programs on one CPU (the stricter comparison).
python3 bench/one_cpu.py
# Server requests per file, launcher against file-calls.exe (a prefix and server of their own).
python3 bench/requests.py
# The first start of many-folders against its floor, split into client and server CPU.
python3 bench/first_start.py
# Where the time of a start goes (perf under Wine, about a minute more).
if [ -n "${QUARLO_BENCH_PROFILE:-}" ]; then python3 bench/profile.py; fi
# The first start of the large corpus with and without --unpack-window, on a virtual display.
if [ -n "${QUARLO_BENCH_LARGE:-}" ]; then python3 bench/unpack_window.py; fi
