#!/usr/bin/env bash
# Builds the fuzz target with clang in its own tree, seeds it with blocks made
# by the test support, runs every seed and every input the corpus kept from
# earlier runs once, and fuzzes for a bounded time: SECONDS of wall time, in
# WORKERS processes at once (libFuzzer's fork mode) when that is more than 1.
set -euo pipefail
source_dir=$1 build_dir=$2 seconds=${3:-60} packer=${4:-} workers=${5:-1}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLO_FUZZ_ONLY=ON -DQUARLO_SANITIZE=ON >/dev/null
cmake --build "$build_dir" --target attached-data-fuzz make-fuzz-seeds -j "$(nproc)" >/dev/null
corpus="$build_dir/corpus"
mkdir -p "$corpus"
"$build_dir/tests/fuzz/make-fuzz-seeds" "$corpus"
# And blocks exactly as the packer writes them, of the demo's folder.
# The packer takes only a real program as the main one: the demo's files get
# the headers of one beside them.
if [ -n "$packer" ] && [ -x "$packer" ]; then
  app="$build_dir/seed-app"
  rm -rf "$app"
  cp -r "$source_dir/examples/demo/app" "$app"
  PYTHONPATH="$source_dir/tests/pack:$source_dir/tests/support" python3 -B -c \
    'import sys, packtest; open(sys.argv[1], "wb").write(packtest.PROGRAM)' "$app/main.exe"
  "$packer" "$app" --main main.exe --quiet --level 3 --window-log 17 --emit-attached-data "$corpus/packed-demo"
  "$packer" "$app" --main main.exe --quiet --level 19 --emit-attached-data "$corpus/packed-demo-19"
fi
cd "$build_dir"
rm -f crash-* leak-* timeout-* oom-*
fuzzer=$build_dir/tests/fuzz/attached-data-fuzz
limits=(-timeout=10 -rss_limit_mb=4096 -max_len=1048576 -close_fd_mask=3)
if ! "$fuzzer" -runs=0 "${limits[@]}" "$corpus" > replay.log 2>&1; then
  tail -n 25 replay.log
  echo "an input of the corpus fails"; exit 1
fi
echo "replayed $(ls "$corpus" | wc -l) inputs of the corpus, the seeds among them"
parallel=()
if [ "$workers" -gt 1 ]; then parallel=(-fork="$workers"); fi
"$fuzzer" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 "${parallel[@]}" "$corpus" 2>&1 | tail -n 25
status=${PIPESTATUS[0]}
if [ "$status" != 0 ]; then echo "the fuzzer found a failing input (exit $status)"; exit 1; fi
echo "fuzzed for $seconds s without a crash, hang or sanitizer report"
