#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is already there it only checks and returns.
set -euo pipefail

packages=(
  make cmake g++ pkg-config
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  g++-aarch64-linux-gnu qemu-user
  wine64
  zstd libzstd-dev zlib1g-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  python3 python3-pefile dpkg-dev
  bsdextrautils util-linux
  time nodejs valgrind strace osslsigncode openssl
  libtomlplusplus-dev ninja-build lintian man-db
  xvfb imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm (for the benchmarks' 7-Zip, bench/setup.sh) is Debian's package where
# the machine's Node.js does not bring its own.
command -v npm >/dev/null || missing+=(npm)

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The cross build of zstd needs Debian's source package, which needs a deb-src entry.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "adding a deb-src entry for Debian's source packages"
  src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
  else
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb-src http://deb.debian.org/debian $codename main" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quarlo-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi
