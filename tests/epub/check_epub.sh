#!/bin/sh
# Runs the standard EPUB checker (Debian's epubcheck) on the books of the synthetic blog; each
# must pass with no error and no warning. Without the checker: skipped (exit 77), but failed
# under CI=true, where a missing checker must not pass unseen.
set -eu
generator=$1
checker=$(command -v epubcheck || true)
if [ -z "$checker" ] || ! command -v java >/dev/null; then
  echo "epubcheck or java is missing (apt-get install epubcheck default-jre-headless)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
# Debian installs the checker as its jar, run through binfmt where that is set up.
jar=$(readlink -f "$checker")
run() { if head -c 2 "$jar" | grep -q PK; then java -jar "$jar" "$@"; else "$checker" "$@"; fi; }
books=$(timeout 120 "$generator")
status=0
for book in $books; do
  out=$(run "$book" 2>&1) || true
  printf '%s\n' "$out" | grep -E '^(ERROR|WARNING|FATAL|Messages)' || true
  printf '%s\n' "$out" | grep -q 'Messages: 0 fatals / 0 errors / 0 warnings' || { echo "FAIL: $book"; status=1; }
  rm -rf "$(dirname "$(dirname "$book")")"
done
[ $status -eq 0 ] && echo "every book passes epubcheck with no error and no warning"
exit $status
