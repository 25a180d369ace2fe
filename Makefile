# Front door. `make demo` and `make test` install what is missing, build both
# trees (native tools and tests; the Windows launcher runtime) and run.
SHELL := /bin/bash
JOBS := $(shell nproc)
HOST := build/host
WIN := build/windows
ZSTD_MINGW := build/deps/zstd-mingw
ZSTD_HOST := build/zstd-host
ZSTD_MINGW_FULL := build/zstd-mingw-full

.PHONY: all deps host windows test demo bench bench-scale fuzz stress install release clean

all: host windows

deps:
	@bash scripts/install-deps.sh
	@bash scripts/build-zstd-mingw.sh $(ZSTD_MINGW)
	@bash scripts/build-zstd-mingw.sh $(ZSTD_MINGW_FULL) full
	@bash scripts/build-zstd-static.sh $(ZSTD_HOST) gcc ar full

windows: deps
	@cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DQUARLO_ZSTD_DIR=$(abspath $(ZSTD_MINGW)) -DQUARLO_PACK_ZSTD_DIR=$(abspath $(ZSTD_MINGW_FULL)) >/dev/null
	@cmake --build $(WIN) -j $(JOBS)

host: deps windows
	@cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLO_WINDOWS_BUILD=$(abspath $(WIN)) \
	  -DQUARLO_PACK_ZSTD_DIR=$(abspath $(ZSTD_HOST)) >/dev/null
	@cmake --build $(HOST) -j $(JOBS)

test: host windows
	@ctest --test-dir $(HOST) -j $(JOBS) --output-on-failure --timeout 600

demo: host windows
	@bash scripts/demo.sh

# The headline figures (a few minutes); bench-scale: the corpora at scale (about half an hour).
bench: host windows
	@bash bench/setup.sh
	@bash bench/run.sh

bench-scale: host windows
	@bash bench/setup.sh
	@bash bench/run.sh scale

# quarlo-pack, its --help and the licence notices under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: host
	@cmake --install $(HOST) --prefix "$(PREFIX)" --strip

# The archives of a release, reproducibly, in build/release.
release: host windows
	@rm -rf build/release/stage build/release/stage-windows
	@cmake --install $(HOST) --prefix build/release/stage --strip >/dev/null
	@cmake --install $(WIN) --prefix build/release/stage-windows >/dev/null
	@python3 scripts/release.py build/release/stage build/release build/release/stage-windows

# Not part of `make test`: about 45 minutes on two cores, most of it the fuzz
# run (QUARLO_STRESS_FUZZ_SECONDS and QUARLO_STRESS_FUZZ_WORKERS set it).
stress: host windows
	@bash bench/stress/run.sh

# The fuzz target alone, on every core: FUZZ_SECONDS of wall time.
FUZZ_SECONDS ?= 60
fuzz: host
	@bash tests/fuzz/run.sh $(CURDIR) $(CURDIR)/build/fuzz $(FUZZ_SECONDS) $(CURDIR)/$(HOST)/pack/quarlo-pack $(JOBS)

clean:
	rm -rf build
