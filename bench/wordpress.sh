#!/usr/bin/env bash
# The WordPress export's time and peak memory at 1,000 and 10,000 articles of about 60 KB, each
# with a category and tags (SIZES to change). For each size a blog on the fake service (loopback,
# no delay) is backed up with the export on, not timed; then, each in a process of its own:
#   whole      the export removed and written again from disk (bench_wordpress whole)
#   unchanged  a refresh with nothing new: the record says the export is up to date
#   new, run   a whole run of the engine (bench_backup) with one new article on the service and
#              the export on; and again with one more new article and the export off
#   new, alone the export then brought up to date alone, one article behind (bench_wordpress refresh)
# Prints a Markdown table. BUILD names the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake --build "$build" --target fake_service bench_backup bench_wordpress >/dev/null
b=$build/bench
work=$(mktemp -d /var/tmp/quelmark-wordpress.XXXXXX)
trap 'rm -rf "$work"' EXIT

port=0
start_service() {  # N: the blog with N articles, on the port of the last one started
  coproc SERVICE { exec "$b/fake_service" --articles "$1" --delay-ms 0 --page-size 50 --headings 1 \
                     --port "$port" 2>"$work/service.err"; }
  read -r line <&"${SERVICE[0]}"
  port=${line#PORT }
}
stop_service() {
  eval "exec ${SERVICE[1]}>&-"
  wait "$SERVICE_PID" 2>/dev/null || true
}
field() {  # KEY LINE: the value of KEY=... in LINE
  sed "s/.*$1=\([^ ]*\).*/\1/" <<<"$2"
}
backup() {  # N FOLDER EXPORT(0/1): one run against the blog of N articles, its figures
  if [ -f "$2/config.ini" ]; then
    sed -i "s/^wordpress=.*/wordpress=$3/" "$2/config.ini"
  else
    printf '[testblog]\nwordpress=%s\n' "$3" >"$2/config.ini"
  fi
  start_service "$1"
  local figures
  figures=$("$b/bench_backup" "http://127.0.0.1:$port/" "$2" testblog 2>"$work/run.err") ||
    { echo "the run of $1 articles failed: $(cat "$work/run.err")" >&2; stop_service; exit 1; }
  stop_service
  echo "$figures"
}

echo "| articles | whole: time | CPU time | peak memory | file | unchanged | one new: run with the export | run without | export alone | its peak memory |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in ${SIZES:-1000 10000}; do
  folder=$work/$n
  mkdir -p "$folder"
  port=0
  backup "$n" "$folder" 1 >/dev/null
  sync
  whole=$("$b/bench_wordpress" whole "$folder")
  [ "$(field posts "$whole")" = "$n" ] || { echo "the export holds $(field posts "$whole") posts of $n: $whole" >&2; exit 1; }
  unchanged=$("$b/bench_wordpress" refresh "$folder")
  with=$(backup $((n + 1)) "$folder" 1)
  without=$(backup $((n + 2)) "$folder" 0)
  alone=$("$b/bench_wordpress" refresh "$folder")
  [ "$(field posts "$alone")" = $((n + 2)) ] || { echo "the export holds $(field posts "$alone") posts of $((n + 2))" >&2; exit 1; }
  echo "| $n | $(field wall_s "$whole") s | $(field cpu_s "$whole") s | $(field peak_rss_mb "$whole") MB |" \
       "$(field export_mb "$whole") MB | $(field wall_s "$unchanged") s | $(field wall_s "$with") s, $(field peak_rss_mb "$with") MB |" \
       "$(field wall_s "$without") s, $(field peak_rss_mb "$without") MB | $(field wall_s "$alone") s | $(field peak_rss_mb "$alone") MB |"
  rm -rf "${folder:?}"
done
