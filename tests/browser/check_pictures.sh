#!/bin/sh
# Opens a backup with pictures from disk in headless Chromium, with no service behind it and
# every name lookup refused: the index page, and the article page its local link names. The
# browser's own account must be that every picture of the article is complete with a non-zero
# natural width, that the index page links the article page shown, and that everything it
# loaded came from disk. Where Chromium is missing it fails under CI=true (the install step,
# scripts/install-deps.sh, puts it there) and is skipped (exit 77) elsewhere, with the reason.
# QUELMARK_BROWSER names the browser to use instead of the one on the PATH.
set -eu
generator=$1
browser=${QUELMARK_BROWSER-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: no chromium here (scripts/install-deps.sh installs it)"
    exit 1
  fi
  echo "skipped: no chromium here (scripts/install-deps.sh installs it)"
  exit 77
fi
dir=$(timeout 60 "$generator")
trap 'rm -rf "$dir"' EXIT
page=$(ls "$dir/testblog/html" | head -n 1)
# The checking page beside the backup: the index and the article in frames, looked at once
# both have loaded.
cat >"$dir/check.html" <<HTML
<!DOCTYPE html><html><body>
<iframe id="index" src="testblog/testblog.html"></iframe>
<iframe id="article" src="testblog/html/$(printf '%s' "$page" | sed 's/%/%25/g; s/ /%20/g; s/#/%23/g')"></iframe>
<pre id="result"></pre>
<script>
window.addEventListener('load', () => {
  const out = [];
  const index = document.getElementById('index').contentDocument;
  const article = document.getElementById('article').contentWindow;
  const links = [...index.querySelectorAll('a')].map(a => a.href).filter(h => h.startsWith('file:'));
  out.push('links ' + links.length + (links.includes(article.location.href) ? ' article-linked' : ' article-not-linked'));
  const imgs = [...article.document.images];
  out.push('images ' + imgs.length);
  for (const img of imgs)
    out.push('img ' + (img.complete && img.naturalWidth > 0 ? 'shown ' : 'broken ') + img.naturalWidth + ' ' + img.getAttribute('src'));
  for (const w of [window, document.getElementById('index').contentWindow, article])
    for (const e of w.performance.getEntriesByType('resource'))
      if (!e.name.startsWith('file:')) out.push('remote ' + e.name);
  document.getElementById('result').textContent = out.join('\n');
});
</script></body></html>
HTML
dom=$(timeout 60 "$browser" --headless --no-sandbox --disable-gpu --no-first-run --allow-file-access-from-files \
  --host-resolver-rules="MAP * ~NOTFOUND" --dump-dom "file://$dir/check.html" 2>/dev/null)
report=$(printf '%s\n' "$dom" | sed -n '/<pre id="result">/,/<\/pre>/p')
printf '%s\n' "$report"
fail() { echo "FAIL: $1"; exit 1; }
printf '%s\n' "$report" | grep -q 'links 1 article-linked' || fail "the index page does not link the article page"
printf '%s\n' "$report" | grep -q '^images 7$' || fail "not the article's seven pictures"
[ "$(printf '%s\n' "$report" | grep -c '^img shown [1-9]')" -eq 7 ] || fail "a picture is not shown"
! printf '%s\n' "$report" | grep -q '^remote ' || fail "something was loaded from the network"
echo "every picture shown, from disk"
