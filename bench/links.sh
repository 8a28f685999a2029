#!/usr/bin/env bash
# What links between saved articles cost a run, at N = 1,000 and 10,000 (CASES to change):
# bench_links (the page rewrite and the forwarding pages' refresh on their own, after a first
# run, a run of ten new, one with nothing new, and the whole index again), then a whole first
# run of a blog whose every article links others (the fake service's --links), with links kept
# local and without, over the fake service's 50 ms replies. Builds in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMARK_BUILD_GUI=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" --target fake_service bench_backup bench_links >/dev/null
b=build-bench/bench
cases=${CASES:-"1000 10000"}
work=$(mktemp -d /var/tmp/quelmark-links.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$OLDPWD/$b/bench_links" $cases)
for n in $cases; do
  coproc SERVICE { exec "$b/fake_service" --articles "$n" --delay-ms 50 --page-size 50 --loops 4 --links 1 2>/dev/null; }
  read -r line <&"${SERVICE[0]}"
  port=${line#PORT }
  for links in 0 1; do
    mkdir "$work/$n-$links"
    printf '[testblog]\nlocalLinks=%s\n' "$links" >"$work/$n-$links/config.ini"
    figures=$("$b/bench_backup" "http://127.0.0.1:$port/" "$work/$n-$links" testblog 2>/dev/null)
    pages=$(find "$work/$n-$links/testblog" -path '*/links/*' -name 'blog_*' | wc -l)
    echo "articles=$n local_links=$links $figures forwarding_pages=$pages"
    rm -rf "${work:?}/$n-$links"
  done
  eval "exec ${SERVICE[1]}>&-"
  wait "$SERVICE_PID" 2>/dev/null || true
done
