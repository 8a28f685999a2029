#!/usr/bin/env bash
# The libFuzzer targets, built with clang (AddressSanitizer + UndefinedBehaviorSanitizer).
#
#   scripts/fuzz.sh               the check the test command runs: every input of the committed
#                                 corpus once, then a short search with a fixed seed and a fixed
#                                 number of runs, so that it gives the same result every time
#   scripts/fuzz.sh --campaign    an open-ended search, FUZZ_SECONDS per target (default 600),
#                                 with a seed of its own; for long runs on a spare machine
#
# Corpus: fuzz/corpus/<target>/ (and the page fixtures in tests/fixtures for the scrapers). A
# finding is written to a temporary folder and printed; once mended, copy it into the target's
# corpus folder so that every later check replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
scripts/install-deps.sh clang libclang-rt-14-dev
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELMARK_SANITIZE=address -DQUELMARK_BUILD_FUZZ=ON -DQUELMARK_BUILD_GUI=OFF -DQUELMARK_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_scrapers fuzz_profile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1

corpus_of() {  # target: the folders whose files seed and replay it
  case $1 in
    fuzz_scrapers) echo "fuzz/corpus/fuzz_scrapers tests/fixtures" ;;
    fuzz_profile) echo "fuzz/corpus/fuzz_profile" ;;
  esac
}

run() {  # target, number of search runs for the check
  local target=$1 runs=$2 binary=build-fuzz/fuzz/$1
  local -a seeds
  read -r -a seeds <<<"$(corpus_of "$target")"
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  local -a common=(-max_len=65536 -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$work/$target/findings/")
  if [ "$mode" = "--campaign" ]; then
    local seconds=${FUZZ_SECONDS:-600}
    echo "== $target: searching for ${seconds}s"
    "$binary" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$work/$target/corpus" "${seeds[@]}" 2>&1 | tail -n 12
  else
    echo "== $target: replaying the corpus"
    find "${seeds[@]}" -type f -print0 | xargs -0 "$binary" "${common[@]}" 2>&1 | tail -n 2
    echo "== $target: $runs runs from seed 1"
    "$binary" "${common[@]}" -seed=1 -runs="$runs" -print_final_stats=1 \
      "$work/$target/corpus" "${seeds[@]}" 2>&1 | tail -n 12
  fi
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    for f in "$work/$target/findings"/*; do
      [ -e "$f" ] && echo "finding of $target (base64): $(base64 -w0 "$f")"
    done
  fi
  return "$status"
}

run fuzz_scrapers 20000
run fuzz_profile 2000
