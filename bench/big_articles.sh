#!/usr/bin/env bash
# Large articles under an address-space limit: a synthetic blog of N articles whose bodies are
# BODY bytes each, served on loopback without delay, backed up through the engine inside
# `prlimit --as=LIMIT`. Prints the engine's figures (wall time, peak resident memory, articles
# saved and failed) and how many pages are on disk; every article must end saved or failed.
#
#   bench/big_articles.sh                       10 articles of 250 MB under 2 GiB
#   N=1 AS_LIMIT=unlimited bench/big_articles.sh   one 250 MB article, no limit
#   BIN=/some/build/bench bench/big_articles.sh    other binaries (fake_service, bench_backup)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${N:-10}
body=${BODY:-250000000}
limit=${AS_LIMIT:-2147483648}
bin=${BIN:-}
if [ -z "$bin" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMARK_BUILD_GUI=OFF >/dev/null
  cmake --build build-bench -j "${JOBS:-$(nproc)}" --target fake_service bench_backup >/dev/null
  bin=build-bench/bench
fi
out=$(mktemp -d /var/tmp/quelmark-big.XXXXXX)
trap 'rm -rf "$out"' EXIT

coproc SERVICE { exec "$bin/fake_service" --articles "$n" --body-bytes "$body" --delay-ms 0 --loops 2 2>"$out/service.err"; }
read -r line <&"${SERVICE[0]}"
port=${line#PORT }

status=0
if [ "$limit" = unlimited ]; then
  "$bin/bench_backup" "http://127.0.0.1:$port/" "$out" testblog || status=$?
else
  prlimit --as="$limit" "$bin/bench_backup" "http://127.0.0.1:$port/" "$out" testblog || status=$?
fi
eval "exec ${SERVICE[1]}>&-"
wait "$SERVICE_PID" 2>/dev/null || true
pages=$(find "$out/testblog/html" -name '*.html' 2>/dev/null | wc -l)
echo "articles=$n body_bytes=$body as_limit=$limit pages_on_disk=$pages exit=$status"
