#!/usr/bin/env bash
# Makes a 64-bit Wine prefix in DIR for the tests, once; a prefix that is
# already complete is left as it is, so a second call returns at once.
# Headless: no display is needed, and the mono and gecko installers are skipped.
set -euo pipefail
dir=${1:?usage: wine-prefix.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp="$dir/.quarlo-prefix-ready"
[ -f "$stamp" ] && [ -f "$dir/system.reg" ] && exit 0

wine=${QUARLO_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX="$dir" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
"$wine" wineboot -i >/dev/null 2>&1
# wineboot returns before the registry is flushed; waiting for the server makes it complete.
wineserver=${QUARLO_WINESERVER:-/usr/lib/wine/wineserver}
"$wineserver" -w
[ -f "$dir/system.reg" ] || { echo "error: wineboot did not create $dir" >&2; exit 1; }
touch "$stamp"
