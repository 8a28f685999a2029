#!/usr/bin/env bash
# Starts the window program under a virtual display with a window manager and saves a picture
# of its window: docs/window.png. With a user name as argument, it also serves the bundled
# synthetic blog on loopback, types the name and clicks Backup, and takes the picture while the
# backup runs (docs/window-backup.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh xvfb openbox imagemagick xdotool
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quelmark >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp build/src/gui/quelmark "$work/"
touch "$work/idhttp.txt"   # no start-up request from a picture

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x500x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
sleep 1
DISPLAY=$display "$work/quelmark" >/dev/null 2>&1 &
for _ in $(seq 50); do
  DISPLAY=$display xdotool search --name "Quelmark" >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 1
mkdir -p docs
# The root window is black but for the program's window: trimming leaves the window and its frame.
DISPLAY=$display import -window root "$work/root.png"
convert "$work/root.png" -trim +repage docs/window.png
echo "docs/window.png"
