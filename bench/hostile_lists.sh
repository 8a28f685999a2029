#!/usr/bin/env bash
# The walk on lists a hostile or broken service serves, through the engine (bench_backup) against
# the fake service on loopback without delay (articles of 2 KB, list pages of 50): entries
# without addresses, a list that goes round, endless lists (a count that grows as it is read, a
# fixed count, no pager), an article pinned to the head of every page, pages of 100,000 titles
# without links, and a plain two-page blog. For each it prints the list pages and all
# requests the service was asked for, the wall time, the engine's peak resident memory and how
# the run ended. A run that has not ended after LIMIT seconds (default 60) is stopped and shown
# as such, with its peak memory so far.
#
#   bench/hostile_lists.sh
#   LIMIT=15 bench/hostile_lists.sh
#   CLIENT=/other/build/bench/bench_backup bench/hostile_lists.sh   another engine (an earlier version)
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${LIMIT:-60}
bin=${BIN:-}
if [ -z "$bin" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMARK_BUILD_GUI=OFF >/dev/null
  cmake --build build-bench --target fake_service bench_backup >/dev/null
  bin=build-bench/bench
fi
client=${CLIENT:-$bin/bench_backup}
out=$(mktemp -d /var/tmp/quelmark-hostile.XXXXXX)
trap 'rm -rf "$out"' EXIT

printf '%-44s %10s %10s %9s %9s  %s\n' shape list_pages requests wall_s peak_mb ended
run_case() {  # name, fake_service options...
  local name=$1
  shift
  coproc SERVICE { exec "$bin/fake_service" --delay-ms 0 --body-bytes 2000 --page-size 50 --loops 2 "$@" \
                     2>"$out/service.err"; }
  read -r line <&"${SERVICE[0]}"
  local port=${line#PORT }
  rm -rf "$out/backup"
  mkdir -p "$out/backup"
  local start end pid hwm=0 h ended=no status=0
  start=$(date +%s.%N)
  "$client" "http://127.0.0.1:$port/" "$out/backup" testblog >"$out/client.out" 2>"$out/client.err" &
  pid=$!
  for ((i = 0; i < limit * 20; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then ended=yes; break; fi
    h=$(awk '/VmHWM/{print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$h" ] && hwm=$h
    sleep 0.05
  done
  [ $ended = no ] && kill "$pid" 2>/dev/null
  wait "$pid" || status=$?
  end=$(date +%s.%N)
  eval "exec ${SERVICE[1]}>&-"
  wait "$SERVICE_PID" 2>/dev/null || true
  local lists requests peak how
  lists=$(grep -o '[0-9]* list-page requests' "$out/service.err" | cut -d' ' -f1)
  requests=$(grep -o '[0-9]* connections opened for [0-9]* requests' "$out/service.err" | awk '{print $5}')
  peak=$(grep -o 'peak_rss_mb=[0-9.]*' "$out/client.out" | cut -d= -f2 || true)
  [ -z "$peak" ] && peak=$(awk -v k="$hwm" 'BEGIN{printf "%.1f", k/1024}')
  if [ $ended = no ]; then
    how="not ended after ${limit} s"
  else
    how="exit $status, $(grep -o 'saved=[0-9]*' "$out/client.out" || true) $(grep -o 'list_pages=[0-9]*' "$out/client.out" || true)"
  fi
  printf '%-44s %10s %10s %9.2f %9s  %s\n' "$name" "$lists" "$requests" "$(echo "$end - $start" | bc)" "$peak" "$how"
}
run_case "two pages (the service's pager)" --articles 100
run_case "entries without addresses" --articles 0 --shape no-addresses --pager none
run_case "a list that goes round (2 pages, no pager)" --articles 100 --shape cycle --pager none
run_case "endless, 40 pages counted" --shape endless --shown-pages 40
run_case "endless, a count that grows as it is read" --shape endless
run_case "endless, no pager" --shape endless --pager none
run_case "an article pinned to every page (no pager)" --articles 100 --shape pinned --pager none
run_case "100,000 titles without links a page" --articles 0 --shape bare-titles --pager none
