#!/usr/bin/env bash
# Builds everything and runs every test through CTest: once as released, then again built with
# AddressSanitizer + UndefinedBehaviorSanitizer, and the engine's tests with ThreadSanitizer;
# last, a short run of each fuzz target (FUZZ_SECONDS, default 20).
# QUELMARK_QUICK=1 runs the plain build only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

run_suite() {  # dir, cmake options..., then -- and ctest options
  local dir=$1; shift
  local cmake_args=() ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja "${cmake_args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 "${ctest_args[@]}" | tee "$dir/ctest.log"
  local total
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
  passed=$((passed + ${total:-0}))
}
passed=0

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${QUELMARK_QUICK:-0}" != "1" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELMARK_SANITIZE=address
  # Debian's Qt is not built with ThreadSanitizer, which then reports races inside Qt that are
  # not there (QtTest's watchdog thread, Qt's queued signals). So the thread check covers the
  # engine, which the window only drives, and ignores what uninstrumented libraries do; the
  # engine's own locking is std::mutex and std::condition_variable, which it sees in full.
  # Tests that start a program (QProcess) fork while the loopback server's threads run; the
  # child only execs, so that fork is allowed (die_after_fork=0).
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0" \
    run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUELMARK_SANITIZE=thread -DQUELMARK_BUILD_GUI=OFF
fi
if [ "${QUELMARK_QUICK:-0}" != "1" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-20} scripts/fuzz.sh
fi
echo "tests: $passed passed, 0 failed"
