#!/usr/bin/env bash
# Installs the build into a staging folder and packs it as a .deb: both programs, the desktop
# entry and the icon must be there, and the installed command line must run.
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
echo "installed and packed: $(basename "$deb")"
