#!/usr/bin/env bash
# The third-party Windows programs the tests pack as they are: 7-Zip's
# standalone console program (x64 and x86 builds, a version resource and no
# icon), from the npm package 7zip-bin, into DIR/node_modules. npm is
# Debian's package where the machine's Node.js does not bring its own.
set -euo pipefail
dir=$1
if [ ! -f "$dir/node_modules/7zip-bin/win/ia32/7za.exe" ]; then
  command -v npm >/dev/null || apt-get install -y -qq --no-install-recommends npm >/dev/null
  mkdir -p "$dir"
  npm install --silent --no-audit --no-fund --prefix "$dir" 7zip-bin@5.2.0 >/dev/null
fi
