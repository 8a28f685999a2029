#!/usr/bin/env bash
# The newcomer's demo, as the README tells it: the bundled synthetic blog backed up by the
# command line, then again, when the second run finds nothing new and adds an empty block; then
# with the program's options, every choice on.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QUELMARK_BUILD_DIR=$build
repo=$(cd "$(dirname "$0")/../.." && pwd)

# A port of its own, so that two test runs on one machine do not meet; both runs of the demo
# use it, as a user's two runs use the default one.
port=$((18000 + $$ % 1000))
for _ in $(seq 20); do
  if DEMO_PORT=$port "$repo/scripts/demo.sh" "$out/demo" >"$out/log1" 2>"$out/err1"; then break; fi
  grep -q "port $port is already taken" "$out/err1" || { cat "$out/err1" >&2; exit 1; }
  port=$((port + 1))
done
export DEMO_PORT=$port
grep -qx '备份完成！' "$out/log1"
test "$(ls "$out/demo/testblog/html" | wc -l)" -eq 36
test "$(grep -c '<tr>' "$out/demo/testblog/testblog.html")" -eq 36

# A relative folder is taken from where the demo is started.
(cd "$out" && "$repo/scripts/demo.sh" demo >"$out/log2")
grep -qx '备份完成！' "$out/log2"
test "$(grep -c '^[0-9]* ' "$out/log2" || true)" -eq 0   # no article line: nothing new
test "$(ls "$out/demo/testblog/html" | wc -l)" -eq 36
test "$(grep -c '<table>' "$out/demo/testblog/testblog.html")" -eq 2
test "$(grep -c '<tr>' "$out/demo/testblog/testblog.html")" -eq 36

# A second demo on the port the first one serves: refused, with a word on which to choose, and
# nothing backed up; the first one's blog is not split with it.
coproc FIRST { exec "$build/bench/fake_service" --port "$port" --articles 3 --loops 1 2>/dev/null; }
# Kept now: bash unsets FIRST_PID and FIRST once the process has ended.
first_pid=$FIRST_PID first_out=${FIRST[0]} first_in=${FIRST[1]}
read -r line <&"$first_out"
test "$line" = "PORT $port"
if DEMO_PORT=$port "$repo/scripts/demo.sh" "$out/second" >"$out/log3" 2>"$out/err3"; then
  echo "a second demo on port $port ran" >&2; exit 1
fi
grep -qx "demo: port $port is already taken; choose another with DEMO_PORT=... (e.g. DEMO_PORT=$((port + 1)) scripts/demo.sh)" "$out/err3" \
  || { cat "$out/err3" >&2; exit 1; }
test ! -e "$out/second"
test ! -s "$out/log3"
eval "exec $first_in>&-"
wait "$first_pid" || true

# The program's options, every choice on: the blog's pictures (served by the demo itself), links
# between its articles opening the saved copies, the catalogue with its categories and tags, and
# the e-book, all without a failure.
DEMO_PORT=$port "$repo/scripts/demo.sh" --images --local-links --epub "$out/every" >"$out/log4" 2>"$out/err4" \
  || { cat "$out/err4" >&2; exit 1; }
blog=$out/every/testblog
grep -qx '备份完成！' "$out/log4"
test ! -s "$out/err4" || { cat "$out/err4" >&2; exit 1; }
test "$(ls "$blog/html" | wc -l)" -eq 36
test "$(ls "$blog/images" | wc -l)" -eq 72
if grep -l '<img src="http' "$blog"/html/*.html; then echo "a picture left on the web" >&2; exit 1; fi
test "$(grep -l 'href="../links/blog_' "$blog"/html/*.html | wc -l)" -eq 36
grep -q '旅行' "$blog"/catalogue/data-*.js   # a category
grep -q '春天' "$blog"/catalogue/data-*.js   # a tag
test "$(head -c 58 "$blog/testblog.epub" | tail -c 28)" = mimetypeapplication/epub+zip   # an EPUB's first entry
grep -qx "The e-book: $blog/testblog.epub" "$out/log4"

# An option the program does not know is its usage error, in its words, and nothing is made.
if DEMO_PORT=$port "$repo/scripts/demo.sh" --frobnicate "$out/bad" >"$out/log5" 2>"$out/err5"; then
  echo "an unknown option ran" >&2; exit 1
fi
grep -q '没有 --frobnicate 这个选项' "$out/err5" || { cat "$out/err5" >&2; exit 1; }
test ! -e "$out/bad"
echo "demo: 36 articles, then nothing new; a second demo on the same port refused; every choice on, offline"
