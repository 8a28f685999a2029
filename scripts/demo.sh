#!/usr/bin/env bash
# A real backup in seconds, without any network: serves the bundled synthetic blog on
# 127.0.0.1:${DEMO_PORT:-8089} and backs it up with quelmark-cli into ./demo-backup (or the folder
# given, relative to where you are). Then open demo-backup/testblog/testblog.html in a browser.
# The blog shows every feature: 36 articles, each with two pictures the demo serves itself, links
# to other articles of the blog, a time, a category and tags. Options are the program's own,
# remembered for the blog as ever: scripts/demo.sh --images --local-links --epub turns every
# choice on. The service keeps its address from run to run, so a second run finds nothing new
# (the stored stop address holds the port: with another DEMO_PORT every article is listed
# again). A port that anything else listens on is refused, never shared.
set -euo pipefail
usage='usage: scripts/demo.sh [quelmark-cli options] [folder]'
options=()
folder=
for arg in "$@"; do
  case $arg in
    --folder | --folder=* | --base | --base=*)
      echo "demo: the demo sets --folder and --base itself; give the folder as its argument ($usage)" >&2
      exit 2 ;;
    -*) options+=("$arg") ;;
    *)
      [ -z "$folder" ] || { echo "demo: one folder only ($usage)" >&2; exit 2; }
      folder=$arg ;;
  esac
done
out=$(realpath -m -- "${folder:-demo-backup}")
cd "$(dirname "$0")/.."
port=${DEMO_PORT:-8089}
build=${QUELMARK_BUILD_DIR:-}
if [ -z "$build" ]; then
  scripts/install-deps.sh
  build=build
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j "${JOBS:-$(nproc)}" --target quelmark-cli fake_service >/dev/null
fi
service_log=$(mktemp)

# 36 articles on list pages of 8, each reply 20 ms late, as from a far-away server.
coproc SERVICE { exec "$build/bench/fake_service" --port "$port" --articles 36 --page-size 8 \
                   --delay-ms 20 --body-bytes 4000 --pictures 2 --links 1 --headings 1 \
                   --loops 1 2>"$service_log"; }
# Kept now: bash unsets SERVICE_PID and SERVICE once the process has ended.
service_pid=${SERVICE_PID:-} service_out=${SERVICE[0]:-} service_in=${SERVICE[1]:-}
if ! read -r line <&"$service_out"; then
  wait "$service_pid" 2>/dev/null && status=0 || status=$?
  if [ "$status" -eq 2 ]; then
    echo "demo: port $port is already taken; choose another with DEMO_PORT=... (e.g. DEMO_PORT=$((port + 1)) scripts/demo.sh)" >&2
  else
    cat "$service_log" >&2
    echo "demo: the synthetic blog could not be served on port $port" >&2
  fi
  rm -f "$service_log"
  exit 1
fi
trap '[ -z "$service_in" ] || eval "exec $service_in>&-"; wait "$service_pid" 2>/dev/null || true; rm -f "$service_log"' EXIT

echo "A synthetic blog is served at http://127.0.0.1:$port/testblog"
status=0
"$build/src/cli/quelmark-cli" "${options[@]}" --base "http://127.0.0.1:$port/" --folder "$out" testblog || status=$?
blog=$out/testblog
if [ -d "$blog" ]; then
  echo
  echo "The backup: $blog/testblog.html ($(ls "$blog/html" | wc -l) article pages in $blog/html)"
  [ -f "$blog/catalogue.html" ] && echo "The catalogue, with categories, tags and a search box: $blog/catalogue.html"
  [ -d "$blog/images" ] && echo "Pictures: $(ls "$blog/images" | wc -l) in $blog/images"
  [ -d "$blog/links" ] && echo "Links between the articles open the saved copies (through $blog/links)"
  [ -f "$blog/testblog.epub" ] && echo "The e-book: $blog/testblog.epub"
fi
exit "$status"
