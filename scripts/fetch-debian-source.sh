#!/usr/bin/env bash
# Fetches and unpacks Debian's source package SOURCE into WORK/tree (WORK made
# afresh), without Debian's patches: usage fetch-debian-source.sh SOURCE WORK.
# Newest version first; a listed version whose files the mirror no longer has
# is skipped.
set -euo pipefail
source=${1:?usage: fetch-debian-source.sh SOURCE WORK}
work=${2:?work folder}
rm -rf "$work"; mkdir -p "$work"
got=
for v in $(apt-cache showsrc "$source" | awk '/^Version:/{print $2}' | sort -rVu); do
  if ( cd "$work" && apt-get source --download-only "$source=$v" >/dev/null 2>&1 ); then got=$v; break; fi
  rm -f "$work/${source}_"*
done
[ -n "$got" ] || { echo "error: could not fetch Debian's source package of $source (is there a deb-src entry?)" >&2; exit 1; }
( cd "$work" && dpkg-source -x --skip-patches ./"${source}"_*.dsc tree >/dev/null 2>&1 )
