#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for FUZZ_SECONDS (default 30), seeded from the test fixtures. For a long local run:
#   FUZZ_SECONDS=3600 scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELMARK_SANITIZE=address -DQUELMARK_BUILD_FUZZ=ON -DQUELMARK_BUILD_GUI=OFF -DQUELMARK_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzz_scrapers fuzz_profile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # target, seed folders...
  local target=$1; shift
  mkdir -p "$work/$target"
  echo "== $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 build-fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$work/$target" "$@" 2>&1 | tail -n 12
  return "${PIPESTATUS[0]}"
}
run fuzz_scrapers tests/fixtures
run fuzz_profile fuzz/seeds-profile
