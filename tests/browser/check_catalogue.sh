#!/bin/sh
# Opens a backup's catalogue.html from disk in headless Chromium, with no service behind it and
# every name lookup refused, and reads what the browser shows: the count, every row (time,
# title, the saved page it links and whether that page opens, the web address, category and
# tags), then what each search typed into the box leaves shown, and the browser's own account
# that no script from a title ran and nothing came from the network. The generator writes, beside
# the backup, what the catalogue must show. Skipped (exit 77) where Chromium is missing.
set -eu
generator=$1
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "skipped: no chromium here (apt-get install chromium)"
  exit 77
fi
dir=$(timeout 60 "$generator")
trap 'rm -rf "$dir"' EXIT
# What the checking page $1 (in $dir) reports, given $2 ms of the browser's virtual time: the
# text of its result block (empty when the browser showed none).
report_of() {
  timeout 90 "$browser" --headless --no-sandbox --disable-gpu --no-first-run --allow-file-access-from-files \
    --host-resolver-rules="MAP * ~NOTFOUND" --virtual-time-budget="$2" --dump-dom "file://$dir/$1" 2>/dev/null |
    sed -n '/<pre id="result">/,/^end of report/p' | sed 's/<[^>]*>//g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'
}
# The searches, as the generator lists them.
# A "<" is written as an escape, so that a query cannot end the checking page's own script.
queries=$(sed -n 's/^search \(.*\) -> .*$/\1/p' "$dir/expected.txt" | sed 's/\\/\\\\/g; s/"/\\"/g; s/</\\x3c/g; s/.*/"&",/')
cat >"$dir/check.html" <<HTML
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<iframe id="catalogue" src="testblog/catalogue.html"></iframe>
<pre id="result"></pre>
<script>
const queries = [$queries];
const frame = document.getElementById('catalogue');
const out = [];
const wait = ms => new Promise(r => setTimeout(r, ms));
function visible(doc) {
  return [...doc.querySelectorAll('main tr')].filter(tr => tr.offsetParent !== null);
}
function fileOf(a) { return decodeURIComponent(a.href.split('/testblog/html/').pop()); }
async function opens(href) {
  const f = document.createElement('iframe');
  const loaded = new Promise(r => f.onload = r);
  f.src = href;
  document.body.append(f);
  await Promise.race([loaded, wait(3000)]);
  const ok = f.contentDocument && f.contentDocument.querySelector('#articlebody') ? 'opens' : 'broken';
  f.remove();
  return ok;
}
async function type(doc, box, text) {
  box.value = '';
  box.dispatchEvent(new Event('input'));
  for (const c of text) {
    box.value += c;
    box.dispatchEvent(new Event('input'));
    await wait(1);
  }
  if (!text) box.dispatchEvent(new Event('input'));
}
async function check() {
  const w = frame.contentWindow, doc = frame.contentDocument;
  for (let i = 0; i < 100 && doc.body.dataset.state !== 'ready'; ++i) await wait(50);
  out.push('state ' + doc.body.dataset.state);
  out.push('count ' + doc.getElementById('count').textContent);
  for (const tr of visible(doc)) {
    const cells = [...tr.cells];
    const local = [...tr.querySelectorAll('a')].filter(a => a.href.startsWith('file:'));
    const web = [...tr.querySelectorAll('a')].filter(a => !a.href.startsWith('file:'));
    out.push('row ' + [cells[0].textContent, cells[1].textContent, local.map(fileOf).join('+'),
      web.map(a => a.href).join('+'), cells[3].textContent,
      [...cells[4].querySelectorAll('.tag')].map(t => t.textContent).join(',')].join('|'));
    out.push('link ' + local.length + ' ' + (local.length ? await opens(local[0].href) : 'none'));
  }
  const box = doc.querySelector('input[type=search]');
  for (const q of queries) {
    await type(doc, box, q);
    out.push('search ' + q + ' -> ' + visible(doc).map(tr => fileOf(tr.querySelector('a'))).join(' / '));
  }
  out.push('count after clearing ' + doc.getElementById('count').textContent);
  const years = () => [...doc.querySelectorAll('#months > div')].filter(d => d.offsetParent !== null).length;
  const all = years();
  await type(doc, box, 'zzqq没有这个词');
  out.push('years shown for nothing ' + years() + ', rows ' + visible(doc).length);
  await type(doc, box, '');
  out.push('years shown after clearing ' + (years() === all && all > 0 ? 'all' : years() + ' of ' + all));
  out.push('ran ' + typeof w.quelmarkRan + ' images ' + doc.images.length);
  for (const win of [window, w])
    for (const e of win.performance.getEntriesByType('resource'))
      if (!e.name.startsWith('file:')) out.push('remote ' + e.name);
}
window.addEventListener('load', async () => {
  try {
    await check();
  } catch (e) {
    out.push('error ' + e);
  }
  document.getElementById('result').textContent = out.join('\n') + '\nend of report';
});
</script></body></html>
HTML
report=$(report_of check.html 20000)
printf '%s\n' "$report"
fail() { echo "FAIL: $1"; exit 1; }
[ -n "$report" ] || fail "the checking page did not finish"
printf '%s\n' "$report" | grep -qx 'state ready' || fail "the catalogue did not finish loading"
shown=$(printf '%s\n' "$report" | grep -E '^(count [^a]|row |search )')
if [ "$shown" != "$(cat "$dir/expected.txt")" ]; then
  printf '%s\n' "$shown" >"$dir/shown.txt"
  diff "$dir/expected.txt" "$dir/shown.txt" || true
  fail "the catalogue does not show what the backup holds"
fi
[ "$(printf '%s\n' "$report" | grep -c '^link 1 opens$')" -eq "$(grep -c '^row ' "$dir/expected.txt")" ] \
  || fail "a row does not link its saved page once, or the page does not open"
printf '%s\n' "$report" | grep -qx "count after clearing $(sed -n 's/^count //p' "$dir/expected.txt")" \
  || fail "clearing the search does not show every row"
printf '%s\n' "$report" | grep -qx 'years shown for nothing 0, rows 0' || fail "a search that finds nothing still shows a year"
printf '%s\n' "$report" | grep -qx 'years shown after clearing all' || fail "clearing the search does not show every year"
printf '%s\n' "$report" | grep -qx 'ran undefined images 0' || fail "markup from a title was run"
! printf '%s\n' "$report" | grep -q '^remote ' || fail "something was loaded from the network"

# The same backup with its texts file damaged in place (its size kept, its script no longer
# runs), opened at an address whose "#" part holds a "%" that is no escape: the rows are shown
# and found by their titles, no text is taken for another article's, and the page says so.
cp -r "$dir/testblog" "$dir/damaged"
texts=$(ls "$dir/damaged/catalogue/" | grep '^text-' | head -n 1)
printf 'x' | dd of="$dir/damaged/catalogue/$texts" bs=1 seek=25 conv=notrunc 2>/dev/null
cat >"$dir/damaged.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<iframe id="catalogue" src="damaged/catalogue.html#100%"></iframe>
<pre id="result"></pre>
<script>
const wait = ms => new Promise(r => setTimeout(r, ms));
window.addEventListener('load', async () => {
  const out = [], doc = document.getElementById('catalogue').contentDocument;
  for (let i = 0; i < 60 && !['ready', 'problem'].includes(doc.body.dataset.state); ++i) await wait(50);
  await wait(200);
  out.push('state ' + doc.body.dataset.state);
  out.push('problem ' + doc.getElementById('problem').textContent);
  const box = doc.querySelector('input[type=search]');
  for (const q of ['EVIL\u{1D11E}', '\u7b2c3\u7bc7\u6587\u7ae0\u7684\u6b63\u6587', '']) {
    box.value = q;
    box.dispatchEvent(new Event('input'));
    out.push('search ' + q + ' -> ' + [...doc.querySelectorAll('main tr')].filter(tr => tr.offsetParent !== null).length);
  }
  document.getElementById('result').textContent = out.join('\n') + '\nend of report';
});
</script></body></html>
HTML
report=$(report_of damaged.html 10000)
printf '%s\n' "$report"
rows=$(grep -c '^row ' "$dir/expected.txt")
printf '%s\n' "$report" | grep -qx 'state problem' || fail "a damaged texts file was taken as whole"
printf '%s\n' "$report" | grep -qx "problem 目录数据已损坏，下次备份时会重新生成：$texts" || fail "the page does not say which data file is damaged"
printf '%s\n' "$report" | grep -qx 'search EVIL𝄞 -> 1' || fail "a title is not found while the texts are damaged"
printf '%s\n' "$report" | grep -qx 'search 第3篇文章的正文 -> 0' || fail "a text was taken for another article's"
printf '%s\n' "$report" | grep -qx "search  -> $rows" || fail "clearing the search does not show every row"
echo "every article shown once, in order, and found by its words; nothing from a title ran; damaged texts are not used"
