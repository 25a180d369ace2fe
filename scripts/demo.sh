#!/usr/bin/env bash
# `make demo`: packs the demo application with the default options, starts the
# launcher twice and shows that the second start wrote nothing. Runs the
# launcher under Wine on Linux, directly on Windows (MSYS2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pack="$root/build/host/pack/quarlo-pack"
work="$root/build/demo"
app="$work/app"
launcher="$work/QuarloDemo.exe"

rm -rf "$app"
mkdir -p "$app"
cp -R "$root/examples/demo/app/." "$app/"
cp "$root/build/windows/examples/QuarloDemo.exe" "$app/"

echo "== Packing examples/demo into build/demo/QuarloDemo.exe"
"$pack" "$app" --main QuarloDemo.exe -o "$launcher" \
  --company "Quarlo Examples" --product "Quarlo Demo" --app-version 1.0.0.0 \
  --icon "$root/examples/demo/demo.ico" --copyright "Copyright (C) the Quarlo developers"
# The default template ends in the build id, which --list shows.
build_id=$("$pack" --list "$launcher" | sed -n 's/^build id *//p')

case "$(uname -s)" in
  MINGW*|MSYS*|CYGWIN*)
    run() { "$launcher" "$@"; }
    cache="$(cygpath -u "$LOCALAPPDATA")/Quarlo Examples/Quarlo Demo/1.0.0.0-$build_id"
    ;;
  *)
    export WINEPREFIX="$root/build/host/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
    wine=${QUARLO_WINE:-/usr/lib/wine/wine64}
    run() { "$wine" "$launcher" "$@"; }
    cache="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Quarlo Examples/Quarlo Demo/1.0.0.0-$build_id"
    ;;
esac

# Each file of the target directory with its last-write time and size.
snapshot() { (cd "$cache" 2>/dev/null && find . -type f -printf '%T@ %s %p\n' | sort) || true; }

rm -rf "$cache"
echo
echo "== First start (empty target directory): unpacks, then runs the demo"
run --first "two words" ""
first=$(snapshot)
echo
echo "== Second start: every file is in place with the right CRC-32"
run --second
second=$(snapshot)
echo
files=$(printf '%s\n' "$first" | grep -c . || true)
if [ "$first" = "$second" ]; then
  echo "The first start wrote $files files into the target directory;"
  echo "the second start wrote nothing: every file kept its content and last-write time."
else
  echo "error: the second start changed the target directory:" >&2
  diff <(printf '%s\n' "$first") <(printf '%s\n' "$second") >&2 || true
  exit 1
fi
