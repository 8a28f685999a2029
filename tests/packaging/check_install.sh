#!/usr/bin/env bash
# Installs the build into a staging folder and packs it as a .deb: both programs, the desktop
# entry and the icon must be there, and the installed command line must run. Removed again as
# docs/usage.md tells it, the install leaves the folders as they were before it: the folders it
# made go, those that were there (and what is in them) stay.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/quelmark usr/bin/quelmark-cli usr/share/applications/quelmark.desktop \
         usr/share/icons/hicolor/256x256/apps/quelmark.png; do
  test -e "$stage/$f" || { echo "missing after install: $f"; exit 1; }
done
"$stage/usr/bin/quelmark-cli" --version | grep -q '^quelmark-cli '
grep -q '^Exec=quelmark$' "$stage/usr/share/applications/quelmark.desktop"

(cd "$stage" && cpack --config "$build/CPackConfig.cmake" -B "$stage/pkg" >/dev/null)
deb=$(ls "$stage"/pkg/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quelmark ./usr/bin/quelmark-cli ./usr/share/applications/quelmark.desktop; do
  grep -q " $f\$" <<<"$contents" || { echo "missing in the package: $f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6

again=$(mktemp -d)
trap 'rm -rf "$stage" "$again"' EXIT
mkdir -p "$again/usr/bin" "$again/usr/share/icons/keep"
echo '#!/bin/sh' >"$again/usr/bin/other-tool"
before=$(cd "$again" && find . | sort)
DESTDIR="$again" cmake --install "$build" --prefix /usr >/dev/null
DESTDIR="$again" cmake -P "$build/uninstall.cmake" >/dev/null
after=$(cd "$again" && find . | sort)
if [ "$before" != "$after" ]; then
  echo "removing the install did not leave the folders as they were:"
  diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
echo "installed and packed: $(basename "$deb"); removed again, folders as they were"
