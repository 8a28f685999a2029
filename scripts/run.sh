#!/usr/bin/env bash
# Builds the window program and starts it from my-backups/ beside the repository's build
# folders, not inside one: the program keeps its backups and config.ini beside itself, and they
# must survive "rm -rf build". JOBS sets how many compile jobs run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
# Said before anything is installed or built: without a display the window cannot open.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set): the window needs a desktop session." >&2
  echo "Start it from a terminal in one, or try scripts/demo.sh, which backs up a synthetic blog without a display." >&2
  exit 1
fi
scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "${JOBS:-$(nproc)}" --target quelmark
mkdir -p my-backups
cp -f build/src/gui/quelmark my-backups/quelmark
exec my-backups/quelmark "$@"
