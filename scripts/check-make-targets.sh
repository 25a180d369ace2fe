#!/usr/bin/env bash
# The make targets that the README and docs/ name besides `make test` and
# `make demo`, each run in a short form so that none breaks unseen: install
# into a temporary prefix, deb, bench's set-up and one round of its headline
# table, and bench-scale's corpora at 1% of their size. (`make release` runs
# in scripts/check-reproducible.sh, twice.) After `make test`, which built
# both trees: two or three minutes, most of it the headline's packing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
log=build/make-targets.log

# make TARGET, its output kept in the log and shown when it fails.
run() {
  echo "== make $*"
  make "$@" JOBS="$jobs" >"$log" 2>&1 || { tail -40 "$log" >&2; echo "error: make $* failed" >&2; exit 1; }
}
fail() { echo "error: $*" >&2; exit 1; }

run install PREFIX="$prefix"
"$prefix/bin/quarlo-pack" --version
[ -f "$prefix/share/doc/quarlo-pack/README.md" ] || fail "make install left out the README"

run deb
deb=$(ls build/deb/quarlo-pack_*_amd64.deb)
dpkg-deb --contents "$deb" >"$log"
grep -q '/usr/bin/quarlo-pack$' "$log" || fail "$deb holds no packer"
echo "$deb"

QUARLO_BENCH_RUNS=1 QUARLO_BENCH_PACK_RUNS=1 QUARLO_BENCH_PACK_ONE_THREAD=0 run bench
grep -E '^\| (Packing|First start|Warm start) ' "$log"
[ -f build/bench/headline.json ] || fail "make bench wrote no figures"

QUARLO_BENCH_SCALE_SIZE=0.01 QUARLO_BENCH_SCALE_MEASURE=0 run bench-scale
grep -E '^[a-z-]+: [0-9]+ files' "$log"
for name in app-b many-files text-files many-folders text-folders large large-b; do
  [ -s "build/bench/scale/$name.manifest" ] || fail "make bench-scale made no corpus $name"
done
