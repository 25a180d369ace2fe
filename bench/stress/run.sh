#!/usr/bin/env bash
# `make stress`: the reliability scenarios at length on real launchers under
# Wine, in a prefix and scratch folder of their own, and the long fuzz run.
# Prints one table (bench/stress/RESULTS.md holds a full run). Root is needed for the
# full-disk row (it mounts a tmpfs).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/stress
mkdir -p "$out"
[ -x build/host/pack/quarlo-pack ] && [ -f build/windows/tests/wine/windows/probe.exe ] \
  || { echo "error: build both trees first (make stress does)" >&2; exit 1; }
bash scripts/wine-prefix.sh "$out/wineprefix"
export QUARLO_PACK=$PWD/build/host/pack/quarlo-pack QUARLO_WIN_BUILD=$PWD/build/windows \
  WINEPREFIX=$out/wineprefix QUARLO_WINE_SCRATCH=$out/scratch PYTHONDONTWRITEBYTECODE=1
unset DISPLAY WAYLAND_DISPLAY
status=0
python3 bench/stress/stress.py || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
