#!/usr/bin/env bash
# What one suite's CTest run came to, for scripts/test.sh: test-counts.sh PRESET DIR reads
# DIR/ctest.log (CTest's output) and DIR/Testing/Temporary/LastTest.log, and prints a line for
# each skipped test ("skipped: PRESET NAME (reason)", the reason its output gives after
# "skipped: ") and for each test case QtTest skipped inside a passing test ("skipped case:
# PRESET ..."), then "counts PASSED SKIPPED", where SKIPPED counts every line above it.
set -euo pipefail
preset=$1
dir=$2
log=$dir/Testing/Temporary/LastTest.log
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
skips=$(sed -n 's/.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$dir/ctest.log")
skipped=0
for name in $skips; do
  reason=$(awk -v t="$name" '$0 ~ ("Testing: " t "$") { on = 1 } on && /^skipped: / { sub(/^skipped: /, ""); print; exit }
                             on && /^Test (Passed|Failed|Skipped)/ { on = 0 }' "$log")
  echo "skipped: $preset $name (${reason:-no reason given})"
  skipped=$((skipped + 1))
done
while IFS= read -r reason; do
  [ -n "$reason" ] || continue
  echo "skipped case: $preset $reason"
  skipped=$((skipped + 1))
done < <(sed -n 's/^SKIP   : \(.*\)$/\1/p' "$log" | sed 's/) /): /')
echo "counts $((${total:-0} - $(wc -w <<<"$skips"))) $skipped"
