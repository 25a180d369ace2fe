# Front door. `make demo` and `make test` install what is missing, build both
# trees (native tools and tests; the Windows launcher runtime) and run.
SHELL := /bin/bash
JOBS := $(shell nproc)
HOST := build/host
WIN := build/windows
ZSTD_MINGW := build/deps/zstd-mingw
ZSTD_HOST := build/zstd-host
ZSTD_MINGW_FULL := build/zstd-mingw-full
AARCH64 := build/aarch64
ZSTD_AARCH64 := build/zstd-aarch64
ZLIB_AARCH64 := build/zlib-aarch64

.PHONY: all deps host windows aarch64 test demo bench bench-scale fuzz stress install release deb clean

all: host windows aarch64

deps:
	@bash scripts/install-deps.sh
	@bash scripts/build-zstd-mingw.sh $(ZSTD_MINGW)
	@bash scripts/build-zstd-mingw.sh $(ZSTD_MINGW_FULL) full
	@bash scripts/build-zstd-static.sh $(ZSTD_HOST) gcc ar full
	@bash scripts/build-zstd-static.sh $(ZSTD_AARCH64) aarch64-linux-gnu-gcc aarch64-linux-gnu-ar full
	@bash scripts/build-zlib-static.sh $(ZLIB_AARCH64) aarch64-linux-gnu-gcc aarch64-linux-gnu-ar

windows: deps
	@cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DQUARLO_ZSTD_DIR=$(abspath $(ZSTD_MINGW)) -DQUARLO_PACK_ZSTD_DIR=$(abspath $(ZSTD_MINGW_FULL)) >/dev/null
	@cmake --build $(WIN) -j $(JOBS)

# The packer for 64-bit ARM Linux, with the same launcher images inside.
aarch64: deps windows
	@cmake -S . -B $(AARCH64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUARLO_PACK_ONLY=ON -DQUARLO_WINDOWS_BUILD=$(abspath $(WIN)) \
	  -DQUARLO_PACK_ZSTD_DIR=$(abspath $(ZSTD_AARCH64)) -DQUARLO_PACK_ZLIB_DIR=$(abspath $(ZLIB_AARCH64)) >/dev/null
	@cmake --build $(AARCH64) -j $(JOBS)

CONFIGURE_HOST = cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLO_WINDOWS_BUILD=$(abspath $(WIN)) \
	  -DQUARLO_PACK_ZSTD_DIR=$(abspath $(ZSTD_HOST)) -DQUARLO_AARCH64_BUILD=$(abspath $(AARCH64)) >/dev/null

host: deps windows aarch64
	@$(CONFIGURE_HOST)
	@cmake --build $(HOST) -j $(JOBS)

test: host windows
	@bash scripts/fetch-test-programs.sh build/test-programs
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

# Under PREFIX (default /usr/local): bin/quarlo-pack, its manual page, the CMake
# package (lib/cmake/Quarlo), and the README with docs/, the licence and the notices.
PREFIX ?= /usr/local
install: host
	@cmake --install $(HOST) --prefix "$(PREFIX)" --strip

# The archives of a release, reproducibly, in build/release: of the host tree
# only the packer, its manual page and the notices, not the tests.
release: deps windows aarch64
	@$(CONFIGURE_HOST)
	@cmake --build $(HOST) -j $(JOBS) --target quarlo-pack quarlo-pack-man quarlo-third-party-notices
	@rm -rf build/release/stage build/release/stage-windows build/release/stage-aarch64
	@cmake --install $(HOST) --prefix build/release/stage --strip >/dev/null
	@cmake --install $(WIN) --prefix build/release/stage-windows >/dev/null
	@cmake --install $(AARCH64) --prefix build/release/stage-aarch64 --strip >/dev/null
	@python3 scripts/release.py build/release/stage build/release build/release/stage-windows build/release/stage-aarch64

# The Debian package build/deb/quarlo-pack_VERSION_amd64.deb (CPack's Debian
# generator over the same install): the packer, its manual page, the CMake
# package, the README and the notices.
deb: host
	@rm -rf build/deb
	@cd $(HOST) && cpack -G DEB -B $(abspath build/deb) >/dev/null
	@rm -rf build/deb/_CPack_Packages
	@ls build/deb/*.deb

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
