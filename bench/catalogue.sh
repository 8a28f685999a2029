#!/usr/bin/env bash
# The catalogue benchmark: a backup of N articles written straight to disk (bench_catalogue),
# its catalogue made from the pages, refreshed after runs of 50 new articles, and opened from
# disk in headless Chromium with name lookups refused: the time until the page is usable (every
# row built) and the time for a search to show its rows, typed a letter at a time.
#
#   bench/catalogue.sh                 N = 10000 (browser figures) and 100000 (making it only)
#   CASES="10000" bench/catalogue.sh
#   BODY_BYTES=4000                    text per article
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh python3
build=${QUELMARK_BUILD_DIR:-build-bench}
if [ -z "${QUELMARK_BUILD_DIR:-}" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench --target bench_catalogue >/dev/null
fi
browser=$(command -v chromium || command -v chromium-browser)
out=$(mktemp -d /var/tmp/quelmark-catalogue.XXXXXX)
trap 'rm -rf "$out"' EXIT
body=${BODY_BYTES:-4000}

browse() {  # DIR: prints the browser's figures for DIR/testblog/catalogue.html
  cat >"$1/measure.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
const out = [];
const wait = ms => new Promise(r => setTimeout(r, ms));
const frame = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
window.result = new Promise(done => window.addEventListener('load', async () => {
  const f = document.createElement('iframe');
  f.style.width = '1200px'; f.style.height = '900px';
  const start = performance.now();
  f.src = 'testblog/catalogue.html';
  document.body.append(f);
  while (!f.contentDocument || !f.contentDocument.body || f.contentDocument.body.dataset.state !== 'rows' && f.contentDocument.body.dataset.state !== 'ready') await wait(2);
  await frame();
  out.push('rows shown after ' + (performance.now() - start).toFixed(0) + ' ms');
  while (f.contentDocument.body.dataset.state !== 'ready') await wait(2);
  await frame();
  out.push('searchable after ' + (performance.now() - start).toFixed(0) + ' ms, rows ' + f.contentDocument.querySelectorAll('main tr').length);
  const doc = f.contentDocument, box = doc.getElementById('search');
  for (const query of ['第4321篇文章的正文', 'quick fox', 'R&D 春天']) {
    let worst = 0, last = 0;
    box.value = '';
    for (const c of query) {
      box.value += c;
      const t = performance.now();
      box.dispatchEvent(new Event('input'));
      await frame();
      last = performance.now() - t;
      worst = Math.max(worst, last);
    }
    const shown = [...doc.querySelectorAll('main tr')].filter(tr => tr.style.display !== 'none').length;
    out.push('search "' + query + '": ' + shown + ' rows shown; per letter typed, slowest ' + worst.toFixed(0) + ' ms, last ' + last.toFixed(0) + ' ms');
  }
  const t = performance.now();
  box.value = ''; box.dispatchEvent(new Event('input')); await frame();
  out.push('clearing: ' + (performance.now() - t).toFixed(0) + ' ms');
  done(out.join('\n'));
}));
</script></body></html>
HTML
  timeout 300 python3 bench/browser_eval.py "$browser" "file://$1/measure.html" | sed 's/^/browser\t/'
}

for n in ${CASES:-10000 100000}; do
  echo "== $n articles, $body bytes of text each"
  dir="$out/$n"
  mkdir -p "$dir"
  "$build/bench/bench_catalogue" --dir "$dir" --articles "$n" --body-bytes "$body" make
  if [ "$n" -le 20000 ]; then
    browse "$dir"
    "$build/bench/bench_catalogue" --dir "$dir" --body-bytes "$body" --add 50 --rounds 20 refresh
  fi
  rm -rf "$dir"
done
