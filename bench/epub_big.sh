#!/bin/sh
# The e-book of a blog of long articles under an address-space limit (as `ulimit -v`): N articles
# of BODY bytes (default 8 of 30 MB) are backed up first, then the book is written from disk in a
# process of its own under `prlimit --as=LIMIT` (default 1,024,000,000 bytes, `ulimit -v 1000000`).
# Prints the book's figures: peak memory, chapters, chapters cut short (fewer paragraphs than
# their page) and the problems it reported. A book is whole or not written at all, with a problem.
# BUILD names the build folder (default build/).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
n=${N:-8}
body=${BODY:-30000000}
limit=${AS_LIMIT:-1024000000}
cmake --build "$build" --target bench_epub >/dev/null
work=$(mktemp -d /var/tmp/quelmark-epub-big.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_epub" prepare "$work/blog" "$n" 0 "$body"
sync
status=0
line=$(prlimit --as="$limit" "$build/bench/bench_epub" book "$work/blog") || status=$?
echo "articles=$n body_bytes=$body as_limit=$limit $line exit=$status"
