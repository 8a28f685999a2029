#!/bin/sh
# The e-book's time and peak memory at 1,000 and 10,000 articles of about 60 KB, without pictures
# and with three JPEG pictures each: each backup is made first (not timed), then its book is
# written from disk in a process of its own (wall time, and the CPU time of its threads). BUILD names the build folder (default build/).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake --build "$build" --target bench_epub >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| articles | pictures | time | CPU time | peak memory | book |"
echo "|---|---|---|---|---|---|"
for n in ${SIZES:-1000 10000}; do
  for pictures in 0 3; do
    "$build/bench/bench_epub" prepare "$work/blog" "$n" "$pictures"
    sync
    line=$("$build/bench/bench_epub" book "$work/blog")
    wall=$(printf '%s' "$line" | sed 's/.*wall_s=\([^ ]*\).*/\1/')
    cpu=$(printf '%s' "$line" | sed 's/.*cpu_s=\([^ ]*\).*/\1/')
    rss=$(printf '%s' "$line" | sed 's/.*peak_rss_mb=\([^ ]*\).*/\1/')
    size=$(printf '%s' "$line" | sed 's/.*book_mb=\([^ ]*\).*/\1/')
    echo "| $n | $((n * pictures)) | ${wall} s | ${cpu} s | ${rss} MB | ${size} MB |"
    rm -rf "$work/blog"
  done
done
