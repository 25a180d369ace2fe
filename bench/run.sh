#!/usr/bin/env bash
# `make bench` (no argument): the headline figures on the main corpus and the
# warm starts, with and without --quick-check, on it and on two corpora of
# many files, in a few minutes. `make bench-scale` (argument "scale"): the corpora of many
# files, many folders and large PE files, two of each kind, and a second
# corpus of the main kind (about half an hour). Figures only; bench/RESULTS.md
# holds a full run. Installs nothing: bench/setup.sh made the tools first.
# Short forms, which CI runs so that neither breaks unseen: QUARLO_BENCH_RUNS=1
# and QUARLO_BENCH_PACK_RUNS=1 (one round of the headline table) with
# QUARLO_BENCH_PACK_ONE_THREAD=0, which leaves out packing on one thread (a round
# of it takes about a minute);
# QUARLO_BENCH_SCALE_SIZE=0.01 (bench/make-scale-corpora.py) with
# QUARLO_BENCH_SCALE_MEASURE=0, which makes the corpora and measures nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench
probe=build/windows/tests/wine/windows/probe.exe
[ -f "$out/crc-files" ] && [ -f "$out/wineprefix/.quarlo-prefix-ready" ] \
  || { echo "error: run bench/setup.sh first (make bench does)" >&2; exit 1; }

case "${1:-}" in
  "")
    python3 bench/make-corpus.py "$probe" resources/default.ico "$out/corpus"
    python3 bench/headline.py
    # Warm starts with and without --quick-check, on the main corpus and on many files.
    python3 bench/make-scale-corpora.py "$probe" "$out/scale" small-files mid-app
    python3 bench/warm_starts.py
    ;;
  scale)
    corpora=(${QUARLO_BENCH_CORPORA:-app-b many-files text-files many-folders text-folders large large-b})
    made=()
    for name in "${corpora[@]}"; do
      # app-b: the main corpus's shape from other DLLs (every 6th from the fifth).
      if [ "$name" = app-b ]; then python3 bench/make-corpus.py "$probe" resources/default.ico "$out/scale/app-b" 4
      else made+=("$name"); fi
    done
    [ ${#made[@]} -eq 0 ] || python3 bench/make-scale-corpora.py "$probe" "$out/scale" "${made[@]}"
    [ "${QUARLO_BENCH_SCALE_MEASURE:-1}" != 0 ] || exit 0
    "$out/checksum-speed"
    "$out/sha256-speed"
    python3 bench/scale.py "${corpora[@]}"
    # The inspector on hostile files: linear search, memory beyond the window.
    python3 bench/inspect_hostile.py
    # The patterns that a matcher trying ways one after another takes ages on.
    python3 bench/patterns.py
    # A first start that removes an old build of 4,000 files against one that removes nothing.
    python3 bench/old_builds.py
    # The first start of the large corpus with and without --unpack-window, on a virtual display:
    # with the console probe, with Wine's desktop process kept running, with a main program that
    # shows a window.
    case " ${corpora[*]} " in *" large "*)
      python3 bench/unpack_window.py
      python3 bench/unpack_window.py --hold-desktop
      python3 bench/unpack_window.py --gui-child ;;
    esac
    ;;
  *)
    echo "usage: bench/run.sh [scale]" >&2
    exit 2
    ;;
esac
