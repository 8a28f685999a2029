#!/usr/bin/env bash
# Pictures for the README, made under a virtual display with a window manager, into
# build/docs/ (the committed ones in docs/ only with --update-docs, or QUELMARK_UPDATE_DOCS=1):
#   window.png              the window as it starts
#   window-backup.png       the window while it backs up the synthetic blog from the fake service
#   index-page.png          the backed-up index page, rendered by headless Chromium
#   article-with-pictures.png  an article page backed up with its pictures, opened from
#                           disk with no service behind it (every name lookup refused)
#   catalogue.png           the catalogue page of a backup with dates, categories and tags,
#                           opened from disk the same way
set -euo pipefail
cd "$(dirname "$0")/.."
docs=build/docs
if [ "${1:-}" = --update-docs ] || [ "${QUELMARK_UPDATE_DOCS:-0}" = 1 ]; then docs=docs; fi
scripts/install-deps.sh xvfb openbox imagemagick xdotool chromium
cmake --preset dev >/dev/null
cmake --build --preset dev -j "${JOBS:-$(nproc)}" --target quelmark window_demo fake_service pictures_backup catalogue_backup >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp build/src/gui/quelmark "$work/"
touch "$work/idhttp.txt"   # no start-up request from a picture
mkdir -p "$docs"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x500x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display
openbox >/dev/null 2>&1 &
sleep 1

shoot() {  # file: the root window, trimmed to the program's window and frame (the rest is black)
  import -window root "$work/root.png"
  convert "$work/root.png" -trim +repage "$1"
  echo "$1"
}
wait_for_window() {
  for _ in $(seq 50); do xdotool search --name "Quelmark" >/dev/null 2>&1 && break; sleep 0.2; done
  sleep 1
}

"$work/quelmark" >/dev/null 2>&1 &
app=$!
wait_for_window
shoot "$docs/window.png"
kill $app; sleep 0.5

# A backup under way: the synthetic blog, slow enough to catch the log filling.
coproc SERVICE { exec build/bench/fake_service --articles 60 --page-size 6 --delay-ms 250 --body-bytes 3000 --loops 1 2>/dev/null; }
read -r line <&"${SERVICE[0]}"
port=${line#PORT }
mkdir -p "$work/backup"
touch "$work/backup/idhttp.txt"
build/tests/window_demo "http://127.0.0.1:$port/" "$work/backup" >/dev/null 2>&1 &
wait_for_window
win=$(xdotool search --name "Quelmark" | head -1)
xdotool mousemove --window "$win" 90 249 click 1 type --delay 40 "testblog"
xdotool mousemove --window "$win" 160 249 click 1
sleep 2.2
shoot "$docs/window-backup.png"
for _ in $(seq 100); do grep -q '</html>$' "$work/backup/testblog/testblog.html" 2>/dev/null && break; sleep 0.2; done
sleep 1

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)   # Chromium refuses to start as root otherwise
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium" "${sandbox[@]}" \
  --window-size=760,560 --screenshot="$PWD/$docs/index-page.png" \
  "file://$work/backup/testblog/testblog.html" >/dev/null 2>&1
echo "$docs/index-page.png"

pictures=$(build/tests/pictures_backup)
article=$(ls "$pictures/testblog/html" | head -n 1)
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium" "${sandbox[@]}" \
  --host-resolver-rules="MAP * ~NOTFOUND" --hide-scrollbars \
  --window-size=560,640 --screenshot="$PWD/$docs/article-with-pictures.png" \
  "file://$pictures/testblog/html/${article// /%20}" >/dev/null 2>&1
rm -rf "$pictures"
echo "$docs/article-with-pictures.png"

catalogue=$(build/tests/catalogue_backup)
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium" "${sandbox[@]}" \
  --host-resolver-rules="MAP * ~NOTFOUND" --hide-scrollbars \
  --window-size=1000,640 --screenshot="$PWD/$docs/catalogue.png" \
  "file://$catalogue/testblog/catalogue.html" >/dev/null 2>&1
rm -rf "$catalogue"
echo "$docs/catalogue.png"
