#!/usr/bin/env bash
# Builds everything and runs every test through CTest: once as released, then again built with
# AddressSanitizer + UndefinedBehaviorSanitizer, and the engine's tests with ThreadSanitizer;
# last, the fuzz targets' check (the committed corpus, then a fixed-seed search: scripts/fuzz.sh).
# The builds are the CMake presets dev, asan and tsan (build/, build-asan/, build-tsan/).
# QUELMARK_QUICK=1 runs the plain build only; JOBS sets how many jobs build and test at once
# (default: every core). The last line counts the tests that passed and what was skipped: each
# skipped test and each test case QtTest skipped inside a passing one, named above it with its
# reason (scripts/test-counts.sh). Under CI=true a test whose tool is missing fails instead of
# skipping.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

run_suite() {  # preset, then ctest options
  local preset=$1; shift
  local dir=build-$preset
  [ "$preset" = dev ] && dir=build   # the folders CMakePresets.json gives the presets
  echo "== $preset ($dir)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 "$@" | tee "$dir/ctest.log"
  local line p k
  while IFS= read -r line; do
    case $line in
      counts\ *) read -r _ p k <<<"$line"; passed=$((passed + p)); skipped=$((skipped + k)) ;;
      *) skipped_lines+=("$line") ;;
    esac
  done < <(scripts/test-counts.sh "$preset" "$dir")
}
passed=0
skipped=0
skipped_lines=()

run_suite dev
if [ "${QUELMARK_QUICK:-0}" != "1" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite asan
  # Debian's Qt is not built with ThreadSanitizer, which then reports races inside Qt that are
  # not there (QtTest's watchdog thread, Qt's queued signals). So the thread check covers the
  # engine, which the window only drives, and ignores what uninstrumented libraries do; the
  # engine's own locking is std::mutex and std::condition_variable, which it sees in full.
  # A test that starts a program with QProcess (clone with CLONE_VM) leaves the runtime taking
  # the test itself for a process that forked with threads: it would die at the next thread
  # start (die_after_fork=0 lets it go on) and ignores the starting thread from then on. Tests
  # that hand work from that thread to others start programs with SpawnedProgram (posix_spawn).
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0" \
    run_suite tsan
fi
if [ "${QUELMARK_QUICK:-0}" != "1" ]; then
  JOBS=$jobs scripts/fuzz.sh
fi
for line in "${skipped_lines[@]}"; do echo "$line"; done
echo "tests: $passed passed, 0 failed, $skipped skipped"
