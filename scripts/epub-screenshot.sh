#!/usr/bin/env bash
# docs/epub-chapter.png: one chapter of the synthetic blog's e-book (hostile markup, pictures
# backed up), its XHTML from the book rendered by headless Chromium from disk with every name
# lookup refused.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh chromium unzip
cmake --preset dev >/dev/null
cmake --build --preset dev -j "${JOBS:-$(nproc)}" --target epub_books >/dev/null
work=$(mktemp -d)
books=$(build/tests/epub_books)
trap 'rm -rf "$work"; for b in $books; do rm -rf "$(dirname "$(dirname "$b")")"; done' EXIT
book=$(printf '%s\n' "$books" | sed -n 2p)   # the one with pictures
unzip -q "$book" -d "$work/book"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)   # Chromium refuses to start as root otherwise
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium" "${sandbox[@]}" \
  --host-resolver-rules="MAP * ~NOTFOUND" --hide-scrollbars \
  --window-size=560,900 --screenshot="$PWD/docs/epub-chapter.png" \
  "file://$work/book/EPUB/text/c${CHAPTER:-24}.xhtml" >/dev/null 2>&1
echo docs/epub-chapter.png
