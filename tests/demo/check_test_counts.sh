#!/usr/bin/env bash
# The test command's last line counts what was skipped as the lines above it name it: each
# skipped test and each test case QtTest skipped inside a passing one.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/Testing/Temporary"
cat >"$dir/ctest.log" <<'LOG'
    Start 1: tst_cli
    Start 2: browser_pictures
    Start 3: tst_window
1/3 Test #2: browser_pictures .................***Skipped   0.01 sec
2/3 Test #3: tst_window .......................   Passed    0.21 sec
3/3 Test #1: tst_cli ..........................   Passed   58.80 sec

100% tests passed, 0 tests failed out of 3
LOG
cat >"$dir/Testing/Temporary/LastTest.log" <<'LOG'
1/3 Testing: browser_pictures
1/3 Test: browser_pictures
Output:
----------------------------------------------------------
skipped: no chromium here (scripts/install-deps.sh installs it)
<end of output>
Test Skipped.
3/3 Testing: tst_cli
3/3 Test: tst_cli
Output:
----------------------------------------------------------
PASS   : TestCli::backsUpLikeTheWindowAndContinuesItsBackups()
SKIP   : TestCli::savesPagesWithoutProc() needs root and a mount namespace of its own
SKIP   : TestCli::installedCopyNamesItsDataFolder(installed) running as root without mount namespaces
Totals: 50 passed, 0 failed, 2 skipped, 0 blacklisted, 58000ms
<end of output>
Test Passed.
LOG
expected='skipped: dev browser_pictures (no chromium here (scripts/install-deps.sh installs it))
skipped case: dev TestCli::savesPagesWithoutProc(): needs root and a mount namespace of its own
skipped case: dev TestCli::installedCopyNamesItsDataFolder(installed): running as root without mount namespaces
counts 2 3'
got=$("$repo/scripts/test-counts.sh" dev "$dir")
if [ "$got" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
echo "test counts: 2 passed, 3 skipped (a test and two cases)"
