#!/usr/bin/env bash
# The backup benchmark: a synthetic blog (N articles of about 60 KB, 6 KB from N = 100,000 on so
# that the fake service holds them all in memory; list pages of 50) served on loopback with a
# fixed delay L on every reply (and one more L on the first reply of each new connection, as a
# real network charges a handshake), backed up by the engine and the window program, each run's
# wall time printed beside the limit the connection budget sets (see docs/performance.md), its
# peak memory and its CPU time per article; and mirrored by GNU Wget,
# GNU Wget2 (50 threads) and HTTrack (its fastest settings), one after the other against the same
# fake service. Prints a table and plots wall time against N, into build-bench/results/
# (results.md, results.tsv, bench-wall-time.png); with --update-docs (or QUELMARK_UPDATE_DOCS=1)
# into the committed copies instead (bench/results.md, bench/results.tsv,
# docs/bench-wall-time.png). JOBS sets how many compile jobs run at once (default: every core).
#
#   bench/run.sh                 N = 1000, 10000, 100000 with L = 50 ms (the peers and the
#                                pictures up to N = 10,000)
#   CASES="100 1000" bench/run.sh
#   PEERS="" bench/run.sh        the engine alone
#   HTTRACK_MAX_N=10000 bench/run.sh   HTTrack at every N (slow)
#   PICTURES=3 bench/run.sh      the engine again with the blog's pictures on, this many per
#                                article (default 3; 0: no such row), and their cost per article
#   LOGIN=1 bench/run.sh         the engine again on a blog shown only to its logged-in author,
#                                with the author's login (default 1, up to LOGIN_MAX_N = 10,000;
#                                0: no such row), and what the login costs
#   PLOT_ONLY=1 bench/run.sh     the table and the plot again, from the results.tsv
#   CATALOGUE=0 bench/run.sh     the engine and the window with the catalogue off (config.ini)
#   BENCH_BIN=other/bench bench/run.sh   bench_backup and bench_window of another build (to
#                                compare two versions against the same fake service)
#   TRACE=folder bench/run.sh    every fake service's trace (a line per request: connection,
#                                arrival and last reply byte in ms) into folder, one file per
#                                service started (N and its turn in the file name)
set -euo pipefail
cd "$(dirname "$0")/.."
results_dir=build-bench/results
plot_file=$results_dir/bench-wall-time.png
if [ "${1:-}" = --update-docs ] || [ "${QUELMARK_UPDATE_DOCS:-0}" = 1 ]; then
  results_dir=bench
  plot_file=docs/bench-wall-time.png
fi
scripts/install-deps.sh wget wget2 httrack gnuplot-nox time
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMARK_BUILD_GUI=ON >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" --target fake_service bench_backup bench_window >/dev/null
mkdir -p "$results_dir"

cases=${CASES:-"1000 10000 100000"}
delay=${DELAY_MS:-50}
peers=${PEERS-"wget wget2 httrack"}
page_size=50
connections=100  # the engine's kept connections (the pool's threads, the run's own among them)
out=$(mktemp -d /var/tmp/quelmark-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
results=$results_dir/results.tsv
bin=${BENCH_BIN:-build-bench/bench}

pictures=${PICTURES:-3}
body_bytes() {  # N: the article pages' size
  if [ "$1" -ge 100000 ]; then echo 6000; else echo 60000; fi
}
services_started=0
service_args=()  # more options for the next fake service
start_service() {  # N [pictures per article [port]]: starts the fake service, sets port
  services_started=$((services_started + 1))
  local trace=()
  [ -n "${TRACE:-}" ] && mkdir -p "$TRACE" && trace=(--trace "$TRACE/service-$1-$services_started.tsv")
  coproc SERVICE { exec build-bench/bench/fake_service --articles "$1" --delay-ms "$delay" \
                     --page-size $page_size --loops 4 --pictures "${2:-0}" --body-bytes "$(body_bytes "$1")" \
                     --port "${3:-0}" "${trace[@]}" "${service_args[@]}" 2>"$out/service.err"; }
  read -r line <&"${SERVICE[0]}"
  port=${line#PORT }
}
stop_service() {  # closes the service's input, waits for its figures
  eval "exec ${SERVICE[1]}>&-"
  wait "$SERVICE_PID" 2>/dev/null || true
  service=$(grep -o 'reply lateness.*' "$out/service.err" | tr '\t' ' ')
  opened=$(grep -o '[0-9]* connections opened for [0-9]* requests' "$out/service.err" \
                | sed 's/ connections opened for / \/ /; s/ requests//')
}
measure() {  # tool command...: runs it under /usr/bin/time, sets wall, rss and cpu (user + system)
  /usr/bin/time -f "%e %M %U %S" -o "$out/time" "$@" >"$out/stdout" 2>"$out/stderr" || true
  read -r wall rss_kb user_s sys_s < <(tail -n 1 "$out/time")
  rss=$(awk -v k="$rss_kb" 'BEGIN{printf "%.1f", k/1024}')
  cpu=$(awk -v u="$user_s" -v s="$sys_s" 'BEGIN{printf "%.2f", u + s}')
}
blog_folder() {  # folder [more config.ini lines]: a backup root, with the catalogue off if asked
  mkdir -p "$1"
  { [ "${CATALOGUE:-1}" = 0 ] && printf 'catalogue=0\r\n'; [ -n "${2:-}" ] && printf '%s\r\n' "$2"; } > "$out/choices" || true
  [ -s "$out/choices" ] && { printf '[testblog]\r\n'; cat "$out/choices"; } > "$1/config.ini" || true
}
per_article() {  # seconds N: milliseconds per article
  awk -v s="$1" -v n="$2" 'BEGIN{printf "%.3f ms", s * 1000 / n}'
}

if [ "${PLOT_ONLY:-0}" != "1" ]; then
echo -e "tool\tN\tL_ms\tlist_pages\tlimit_s\twall_s\tratio\tpeak_threads\tpeak_rss_mb\tpages_saved\tconnections\tservice\tcpu_ms_per_article\tpage_kb" > "$results"
for n in $cases; do
  pages=$(( (n + page_size - 1) / page_size ))
  # The limit the connection budget sets (docs/performance.md): the home page's handshake, the
  # home page and list page 1 come one after another before any article is known; then the N
  # articles and the other list pages (the closing repeated one among them) share the C - 1
  # connections beside the run's own, each of which costs one handshake.
  bound=$(awk -v n=$n -v p=$pages -v c=$connections -v l=$delay \
    'BEGIN{w = (n + p) / (c - 1); r = int(w); if (r < w) r++; printf "%.3f", (4 + r) * l / 1000}')
  kb=$(( $(body_bytes "$n") / 1000 ))
  base="http://127.0.0.1"

  start_service "$n"
  dir="$out/quelmark-$n"; blog_folder "$dir"
  measure "$bin/bench_backup" "$base:$port/" "$dir" testblog
  figures=$(cat "$out/stdout")
  wall_engine=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$figures")
  threads=$(sed -n 's/.*peak_threads=\([0-9]*\).*/\1/p' <<<"$figures")
  cpu_engine=$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$figures")
  cpu_engine=${cpu_engine:-$cpu}
  saved=$(find "$dir/testblog/html" -name '*.html' | wc -l)
  rows=$(grep -o '<tr>' "$dir/testblog/testblog.html" | wc -l)
  [ "$saved" -eq "$n" ] && [ "$rows" -eq "$n" ] || echo "!! quelmark: $saved pages, $rows rows for $n articles" >&2
  stop_service
  ratio=$(awk -v w=$wall_engine -v b=$bound 'BEGIN{printf "%.2f", w/b}')
  echo -e "quelmark\t$n\t$delay\t$pages\t$bound\t$wall_engine\t$ratio\t$threads\t$rss\t$saved\t$opened\t$service\t$(per_article "$cpu_engine" "$n")\t$kb" >> "$results"

  # The same backup again with nothing new (the service on the same port, so that its addresses
  # are the ones the backup holds): what reading the backup costs beside the requests. Its CPU
  # time is the whole run's, its limit the home page with its handshake and list page 1.
  start_service "$n" 0 "$port"
  measure "$bin/bench_backup" "$base:$port/" "$dir" testblog
  again=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' "$out/stdout")
  stop_service
  again_limit=$(awk -v l=$delay 'BEGIN{printf "%.3f", 3 * l / 1000}')
  ratio=$(awk -v w=$again -v b=$again_limit 'BEGIN{printf "%.2f", w/b}')
  echo -e "quelmark-nothing-new\t$n\t$delay\t1\t$again_limit\t$again\t$ratio\t-\t$rss\t0\t$opened\t$service\t${cpu} s in all\t$kb" >> "$results"
  rm -rf "$dir"

  if [ "${LOGIN:-1}" != 0 ] && [ "$n" -le "${LOGIN_MAX_N:-10000}" ]; then
    # The same blog shown only to its logged-in author (a request without the SUB cookie gets the
    # notice) under the service's own host name, backed up with the author's login: some ten
    # cookies, 1 KB, on every request.
    service_args=(--host blog.sina.com.cn --login-cookie SUB)
    start_service "$n"
    service_args=()
    dir="$out/quelmark-login-$n"; blog_folder "$dir"
    measure "$bin/bench_backup" "http://blog.sina.com.cn:$port/" "$dir" testblog --login
    figures=$(cat "$out/stdout")
    wall_login=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$figures")
    threads=$(sed -n 's/.*peak_threads=\([0-9]*\).*/\1/p' <<<"$figures")
    cpu_login=$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$figures")
    cpu_login=${cpu_login:-$cpu}
    saved=$(find "$dir/testblog/html" -name '*.html' | wc -l)
    rows=$(grep -o '<tr>' "$dir/testblog/testblog.html" | wc -l)
    [ "$saved" -eq "$n" ] && [ "$rows" -eq "$n" ] || echo "!! quelmark with the login: $saved pages, $rows rows for $n articles" >&2
    stop_service
    grep -q ', 0 requests without the login' <<<"$service" || echo "!! quelmark with the login: $service" >&2
    ratio=$(awk -v w=$wall_login -v b=$bound 'BEGIN{printf "%.2f", w/b}')
    echo -e "quelmark+login\t$n\t$delay\t$pages\t$bound\t$wall_login\t$ratio\t$threads\t$rss\t$saved\t$opened\t$service\t$(per_article "$cpu_login" "$n")\t$kb" >> "$results"
    rm -rf "$dir"
  fi

  # The window program, as its user sees it: from the click to the stored stop address.
  start_service "$n"
  dir="$out/window-$n"; blog_folder "$dir"
  QT_QPA_PLATFORM=offscreen measure "$bin/bench_window" "$base:$port/" "$dir" testblog
  wall_window=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' "$out/stdout")
  saved=$(find "$dir/testblog/html" -name '*.html' | wc -l)
  stop_service
  ratio=$(awk -v w=$wall_window -v b=$bound 'BEGIN{printf "%.2f", w/b}')
  # The window's CPU time is its whole process's, the program's start among it.
  echo -e "quelmark-window\t$n\t$delay\t$pages\t$bound\t$wall_window\t$ratio\t-\t$rss\t$saved\t$opened\t$service\t$(per_article "$cpu" "$n")\t$kb" >> "$results"
  rm -rf "$dir"

  if [ "$pictures" -gt 0 ] && [ "$n" -le "${PICTURES_MAX_N:-10000}" ]; then
    # The same blog with its pictures on (as quelmark-cli --images leaves config.ini).
    start_service "$n" "$pictures"
    dir="$out/quelmark-pictures-$n"; blog_folder "$dir" images=1
    measure "$bin/bench_backup" "$base:$port/" "$dir" testblog
    figures=$(cat "$out/stdout")
    wall_pictures=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$figures")
    threads=$(sed -n 's/.*peak_threads=\([0-9]*\).*/\1/p' <<<"$figures")
    saved=$(find "$dir/testblog/html" -name '*.html' | wc -l)
    files=$(find "$dir/testblog/images" -type f | wc -l)
    local_src=$(cat "$dir"/testblog/html/*.html | grep -o 'src="../images/' | wc -l)
    [ "$files" -eq $((n * pictures)) ] && [ "$local_src" -eq $((n * pictures)) ] \
      || echo "!! quelmark with pictures: $files pictures, $local_src local src for $((n * pictures))" >&2
    stop_service
    ratio=$(awk -v w=$wall_pictures -v b=$bound 'BEGIN{printf "%.2f", w/b}')
    cpu_pictures=$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$figures")
    cpu_pictures=${cpu_pictures:-$cpu}
    echo -e "quelmark+${pictures}pictures\t$n\t$delay\t$pages\t$bound\t$wall_pictures\t$ratio\t$threads\t$rss\t$saved\t$opened\t$service\t$(per_article "$cpu_pictures" "$n")\t$kb" >> "$results"
    rm -rf "$dir"
  fi

  for tool in $peers; do
    # HTTrack fetches some seven pages a second here whatever its settings: at N = 10,000 that
    # is half an hour, so by default it runs up to N = 1,000 only.
    if [ "$tool" = httrack ] && [ "$n" -gt "${HTTRACK_MAX_N:-1000}" ]; then continue; fi
    # Wget fetches one page at a time: some nine minutes at N = 10,000 (WGET_MAX_N=10000).
    if [ "$tool" = wget ] && [ "$n" -gt "${WGET_MAX_N:-1000}" ]; then continue; fi
    # Wget2 opens a connection for every page: some four minutes at N = 100,000.
    if [ "$tool" = wget2 ] && [ "$n" -gt "${WGET2_MAX_N:-10000}" ]; then continue; fi
    start_service "$n"
    dir="$out/$tool-$n"; mkdir -p "$dir"
    url="$base:$port/testblog"
    case $tool in
      wget) measure wget -r -l inf -np -q -P "$dir" "$url" ;;
      wget2) measure wget2 -r -l inf -np --max-threads=50 -q -P "$dir" "$url" ;;
      httrack) measure httrack "$url" -O "$dir" -%N0 -c16 -%c50 '-%!' -q ;;
    esac
    saved=$(grep -rl 'articalContent' "$dir" 2>/dev/null | wc -l)
    stop_service
    ratio=$(awk -v w=$wall -v b=$bound 'BEGIN{printf "%.2f", w/b}')
    echo -e "$tool\t$n\t$delay\t$pages\t$bound\t$wall\t$ratio\t-\t$rss\t$saved\t$opened\t$service\t$(per_article "$cpu" "$n")\t$kb" >> "$results"
    rm -rf "$dir"
  done
done

fi

# The table, with each peer's time as a multiple of the engine's.
awk -F'\t' '
  NR == 1 { next }
  { tool[NR] = $1; n[NR] = $2; wall[NR] = $6; row[NR] = $0; if ($1 == "quelmark") engine[$2] = $6 }
  END {
    print "| tool | N | page | L | list pages | limit | wall | wall / limit | × quelmark | peak threads | peak RSS | CPU per article | articles saved | connections / requests | fake service (reply lateness, loop load) |"
    print "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    for (i = 2; i <= NR; i++) {
      split(row[i], f, "\t")
      printf "| %s | %s | %s KB | %s ms | %s | %s s | %s s | %s | %.1f | %s | %s MB | %s | %s | %s | %s |\n", f[1], f[2], f[14], f[3], f[4], f[5], f[6], f[7], wall[i] / engine[n[i]], f[8], f[9], f[13], f[10], f[11], f[12]
    }
  }' "$results" | tee "$results_dir/results.md"
# What pictures cost: the extra wall time per article, against the engine without them.
awk -F'\t' '
  NR == 1 { next }
  $1 == "quelmark" { engine[$2] = $6 }
  $1 ~ /^quelmark\+[0-9]+pictures$/ { with[$2] = $6; count[$2] = $1; gsub(/[^0-9]/, "", count[$2]) }
  END {
    for (n in with)
      if (n in engine)
        printf "\npictures on (%s per article, each reply held back L) at N = %s: %.3f s more, %.2f ms per article\n", count[n], n, with[n] - engine[n], (with[n] - engine[n]) * 1000 / n
  }' "$results" | tee -a "$results_dir/results.md"

# What the author's login costs: the wall time against the engine without it.
awk -F'\t' '
  NR == 1 { next }
  $1 == "quelmark" { engine[$2] = $6; cpu[$2] = $13 }
  $1 == "quelmark+login" { with[$2] = $6; cpuWith[$2] = $13 }
  END {
    for (n in with)
      if (n in engine)
        printf "\nthe login on at N = %s: %.3f s against %.3f s without (%+.1f%%), CPU per article %s against %s\n", n, with[n], engine[n], (with[n] - engine[n]) * 100 / engine[n], cpuWith[n], cpu[n]
  }' "$results" | tee -a "$results_dir/results.md"

# Wall time against N, one line per tool (and the limit).
awk -F'\t' -v dir="$out" 'NR > 1 { print $2, $6 > (dir "/" $1 ".dat"); if ($1 == "quelmark") print $2, $5 > (dir "/bound.dat") }' "$results"
plot="$out/plot.gp"
{
  echo 'set terminal pngcairo size 800,500 font ",11"'
  echo "set output '$plot_file'"
  echo "set title 'Backup of a synthetic blog on loopback, L = ${delay} ms per reply'"
  echo 'set xlabel "articles (N)"; set ylabel "wall time (s)"; set logscale xy; set key top left; set grid'
  echo -n "plot '$out/bound.dat' with lines dt 2 lw 2 lc rgb 'gray30' title 'limit of 100 connections (4 + ⌈(N + list pages) / 99⌉) × L'"
  for tool in quelmark wget wget2 httrack; do
    [ -s "$out/$tool.dat" ] && echo -n ", '$out/$tool.dat' with linespoints lw 2 pt 7 title '$tool'"
  done
  echo
} > "$plot"
gnuplot "$plot" && echo "$plot_file"
