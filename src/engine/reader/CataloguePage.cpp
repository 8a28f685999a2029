#include "CataloguePage.h"

namespace quelmark {
namespace {

// Records are [time, title, file name, web address, category, tags]; the data files call add()
// with them in index order, after parts.js has named the files; the text files then call text()
// with the text searched in each record (in small letters), in the same order. The rows are shown
// before the texts, the bulk of the data, have loaded; a search typed meanwhile is done again
// once they have.
const char page[] = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@NAME@ 的文章目录</title>
<style>
body { font: 15px/1.5 sans-serif; margin: 0; color: #222; background: #fafafa; }
header { position: sticky; top: 0; background: #fff; border-bottom: 1px solid #ddd; padding: 10px 16px; }
h1 { font-size: 20px; margin: 0 0 8px; }
#search { width: min(40em, 70%); font-size: 16px; padding: 4px 8px; }
#count { margin-left: 12px; color: #555; }
nav { margin-top: 6px; font-size: 13px; max-height: 4.6em; overflow-y: auto; }
nav div { display: inline-block; margin-right: 14px; }
nav a { margin-left: 4px; }
main { padding: 0 16px 40px; }
h2 { font-size: 16px; margin: 18px 0 4px; padding-bottom: 2px; border-bottom: 1px solid #ccc; }
section { content-visibility: auto; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
td { padding: 3px 8px 3px 0; vertical-align: top; overflow-wrap: anywhere; }
td.time { color: #666; width: 10.5em; font-variant-numeric: tabular-nums; }
td.web { width: 4em; font-size: 13px; }
td.category { color: #555; width: 9em; }
td.tags { width: 24%; }
span.tag { display: inline-block; background: #eef; border-radius: 3px; padding: 0 5px; margin: 0 4px 2px 0; font-size: 13px; }
#problem { color: #a00; }
[hidden] { display: none !important; }
</style>
</head>
<body>
<header>
<h1>@NAME@ 的文章目录</h1>
<input type="search" id="search" placeholder="搜索标题、分类、标签和正文" aria-label="搜索" autocomplete="off">
<span id="count"></span>
<nav id="months"></nav>
<p id="problem" hidden></p>
</header>
<main id="list"></main>
<script>
"use strict";
(function () {
  const records = [];
  const texts = [];
  const items = [];
  let textsLoaded = false;
  const sections = [];
  const years = [];
  let manifest = null;
  // The first problem is the one to name: the data files after a damaged one are counted short too.
  function problem(text) {
    const p = document.getElementById('problem');
    if (!p.hidden) return;
    p.textContent = text;
    p.hidden = false;
    document.body.dataset.state = 'problem';
  }
  function element(name, className, text) {
    const e = document.createElement(name);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function row(r) {
    const tr = element('tr');
    tr.append(element('td', 'time', r[0]));
    const title = element('td', 'title');
    const a = element('a', '', r[1] || r[2]);
    a.href = 'html/' + encodeURIComponent(r[2]);
    title.append(a);
    tr.append(title);
    const web = element('td', 'web');
    if (/^https?:\/\//i.test(r[3])) {
      const w = element('a', '', '原网页');
      w.href = r[3];
      w.rel = 'noreferrer';
      web.append(w);
    }
    tr.append(web);
    tr.append(element('td', 'category', r[4]));
    const tags = element('td', 'tags');
    for (const t of r[5]) tags.append(element('span', 'tag', t));
    tr.append(tags);
    return tr;
  }
  // What names an article whatever base address it was saved under: its blog_<id> on the
  // service's pages (the index lists only addresses read from the service's list), or its address.
  function identity(address) {
    const m = /^https?:\/\/[^\/?#]+\/s\/(blog_[0-9A-Za-z]{1,95})\.html(?:[?#]|$)/i.exec(address);
    return m ? m[1] : address;
  }
  // Full-width letters, digits and signs as their ASCII forms, then small letters: as the texts
  // were folded when written.
  function folded(text) {
    return text.replace(/[\uff01-\uff5e]/g, c => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
      .replace(/\u3000/g, ' ').toLowerCase();
  }
  // Each article once (by what names it, whichever base saved it), the newest first, the
  // undated after them in the index's order.
  function newestFirst() {
    const seen = new Set();
    const unique = records.filter(r => {
      if (!r[3]) return true;
      const id = identity(r[3]);
      return !seen.has(id) && seen.add(id);
    });
    const dated = unique.filter(r => r[0]).sort((a, b) => (a[0] < b[0] ? 1 : a[0] > b[0] ? -1 : 0));
    return dated.concat(unique.filter(r => !r[0]));
  }
  // A month's section (key "yyyy-MM", or '' for the undated) added to main, with its link under
  // its year in nav.
  function addSection(key, main, nav, year) {
    const box = element('section');
    box.id = key ? 'm-' + key : 'undated';
    box.append(element('h2', '', key ? key.slice(0, 4) + '年' + key.slice(5) + '月' : '没有日期的文章'));
    const table = element('table');
    box.append(table);
    main.append(box);
    if (!year || year.key !== key.slice(0, 4)) {
      year = element('div', '', key ? key.slice(0, 4) + '年' : '');
      year.key = key.slice(0, 4);
      year.sections = [];
      years.push(year);
      nav.append(year);
    }
    const link = element('a', '', key ? key.slice(5) + '月' : '没有日期');
    link.href = '#' + box.id;
    year.append(link);
    const section = {key, box, table, link, shown: 0, items: []};
    year.sections.push(section);
    sections.push(section);
    return [section, year];
  }
  // A month named in the address (catalogue.html#m-2009-11) exists only now.
  // An address typed by hand may hold a "%" that is no escape: the list works all the same.
  function goToNamedMonth() {
    let target = null;
    try {
      target = location.hash && document.getElementById(decodeURIComponent(location.hash.slice(1)));
    } catch (e) {
      target = null;
    }
    if (target) target.scrollIntoView();
  }
  function show() {
    const main = document.createDocumentFragment();
    const nav = document.createDocumentFragment();
    let section = null, year = null;
    for (const r of newestFirst()) {
      const key = r[0] ? r[0].slice(0, 7) : '';
      if (!section || section.key !== key) [section, year] = addSection(key, main, nav, year);
      const item = {tr: row(r), section, shown: true, record: r, text: '',
        head: folded([r[1], r[4], r[5].join('\n')].join('\n'))};
      section.table.append(item.tr);
      section.items.push(item);
      items.push(item);
    }
    // Sections off screen are not laid out until they come near; their size meanwhile is
    // guessed from their rows, so that the scroll bar and the month links hold.
    for (const s of sections) s.box.style.containIntrinsicSize = 'auto ' + (40 + 27 * s.items.length) + 'px';
    document.getElementById('list').append(main);
    document.getElementById('months').append(nav);
    // A month jumped to starts below the header that stays on top, not under it.
    document.documentElement.style.scrollPaddingTop = document.querySelector('header').offsetHeight + 'px';
    goToNamedMonth();
    filter();
    document.getElementById('search').addEventListener('input', filter);
    document.body.dataset.state = 'rows';
  }
  function showTexts() {
    records.forEach((r, i) => { r.text = texts[i] || ''; });
    for (const item of items) item.text = item.record.text;
    textsLoaded = true;
    last = null;
    filter();
    document.body.dataset.state = 'ready';
  }
  let last = null;
  function filter() {
    const query = folded(document.getElementById('search').value);
    const words = query.split(/\s+/).filter(w => w);
    // Typing on at the end only narrows: each earlier word is within a word now, so only the
    // rows shown may stay.
    const narrowing = last !== null && query.startsWith(last);
    last = query;
    let shown = 0;
    for (const s of sections) s.shown = 0;
    for (const item of items) {
      const on = (item.shown || !narrowing) && words.every(w => item.head.includes(w) || item.text.includes(w));
      if (on !== item.shown) {
        item.shown = on;
        item.tr.style.display = on ? '' : 'none';
      }
      if (on) {
        ++shown;
        ++item.section.shown;
      }
    }
    for (const s of sections) {
      s.box.hidden = s.shown === 0;
      s.link.hidden = s.shown === 0;
    }
    // A year with no month shown is not shown either.
    for (const y of years) y.hidden = y.sections.every(s => s.shown === 0);
    document.getElementById('count').textContent = (words.length
      ? '找到 ' + shown + ' 篇，共 ' + items.length + ' 篇' : '共 ' + items.length + ' 篇文章')
      + (textsLoaded ? '' : '（正文载入中）');
  }
  window.quelmarkCatalogue = {
    add(list) {
      for (const r of list) records.push(r);
    },
    text(list) {
      for (const t of list) texts.push(t);
    },
    parts(m) {
      manifest = m;
      load(m.parts, records, () => {
        show();
        load(m.texts, texts, showTexts);
      });
    },
  };
  // A data file changed since it was written may run only in part or not at all, and still
  // load: its records are then counted short, and those after it would be taken for others'.
  function load(parts, list, then) {
    let left = parts.length, end = 0;
    if (left === 0) then();
    for (const part of parts) {
      const s = document.createElement('script');
      const want = (end += part.count);
      s.src = 'catalogue/' + part.file;
      s.async = false;
      s.onload = () => {
        if (list.length !== want) problem('目录数据已损坏，下次备份时会重新生成：' + part.file);
        else if (--left === 0) then();
      };
      s.onerror = () => problem('目录数据不完整，下次备份时会重新生成：' + part.file);
      document.head.append(s);
    }
  }
  window.addEventListener('load', () => {
    if (!manifest) problem('没有找到目录数据（catalogue/parts.js），下次备份时会重新生成。');
  });
})();
</script>
<script src="catalogue/parts.js"></script>
</body>
</html>
)HTML";

}  // namespace

// The result depends on userName alone, so new articles change the data files and parts.js but not
// these bytes. The script checks data files by running totals: parts of 3 and 2 records must leave
// 3, then 5, in the list. If the first hands over only 2, its check sees 2 instead of 3, reports
// the problem and leaves the countdown untouched, so show() never runs on shifted records. This
// needs the files to run in list order, which async = false ensures. An empty list goes straight
// on to the next step.
QByteArray CataloguePageBytes(const QString &userName)
{
    // The constant is copied first, as replace() works in place. It fills both places of the mark,
    // the title and the heading, which are element text, where escaped characters read as
    // themselves: a blog named A&B is written as A&amp;B and shown as A&B. Escaping has to come
    // before the insertion, or a "<" in the name would open markup. A mark placed inside the
    // script would be filled too, but HTML escapes are not decoded there, so the name belongs in
    // markup only. The bytes are UTF-8, as the page's charset line declares.
    return QByteArray(page).replace("@NAME@", userName.toHtmlEscaped().toUtf8());
}

}  // namespace quelmark
