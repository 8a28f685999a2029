#!/usr/bin/env bash
# Builds the window program and starts it from my-backups/ beside the repository's build
# folders, not inside one: the program keeps its backups and config.ini beside itself, and they
# must survive "rm -rf build". JOBS sets how many compile jobs run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "${JOBS:-$(nproc)}" --target quelmark
mkdir -p my-backups
cp -f build/src/gui/quelmark my-backups/quelmark
exec my-backups/quelmark "$@"
