#!/usr/bin/env bash
# A real backup in seconds, without any network: serves the bundled synthetic blog on 127.0.0.1
# and backs it up with quelmark-cli into ./demo-backup (or the folder given). Then open
# demo-backup/testblog/testblog.html in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-demo-backup}")
build=${QUELMARK_BUILD_DIR:-}
if [ -z "$build" ]; then
  scripts/install-deps.sh
  build=build
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target quelmark-cli fake_service >/dev/null
fi
mkdir -p "$out"

# 36 articles on list pages of 8, each reply 20 ms late, as from a far-away server.
coproc SERVICE { exec "$build/bench/fake_service" --articles 36 --page-size 8 --delay-ms 20 \
                   --body-bytes 4000 --loops 1 2>/dev/null; }
read -r line <&"${SERVICE[0]}"
port=${line#PORT }
trap 'eval "exec ${SERVICE[1]}>&-"; wait "$SERVICE_PID" 2>/dev/null || true' EXIT

echo "A synthetic blog is served at http://127.0.0.1:$port/testblog"
"$build/src/cli/quelmark-cli" --base "http://127.0.0.1:$port/" --folder "$out" testblog
echo
echo "The backup: $out/testblog/testblog.html ($(ls "$out/testblog/html" | wc -l) article pages in $out/testblog/html)"
