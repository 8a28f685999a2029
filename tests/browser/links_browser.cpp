// Backs up a synthetic blog whose articles link one another in every form an article's markup
// gives them, with links kept local, and follows each link of the saved pages in headless
// Chromium from disk, every name lookup refused: where the browser lands (its own location and
// the page's title), and which requests reached the service when a link leads to the web. One
// article fails in the first run and the newest links one not yet published; after the second
// run saves both, the links to them open their saved copies. Skipped (77) without Chromium.
#include "BackupRig.h"
#include "ProfileFile.h"
#include "SavedArticles.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

namespace {

constexpr int failing = 2;  // fails in the first run
constexpr int articles = 6;

struct Landing {
    QString where;  // the frame's location, or "web" once it left the disk
    QString title;
};

// Follows, in the browser, each link (article, link text) of the saved pages in a frame of its
// own: the page is opened, the link clicked, and the frame watched until it has left the page and
// any forwarding page.
QList<Landing> follow(const QString &browser, const QString &root, const QStringList &pages, const QStringList &texts)
{
    QString calls;
    for (qsizetype i = 0; i < pages.size(); ++i)
        calls += QStringLiteral("  out.push(await follow(\"%1\", \"%2\"));\n")
                     .arg(QString::fromUtf8(QUrl(pages[i]).toEncoded()), texts[i]);
    const QString check = QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<pre id="result"></pre>
<script>
function follow(page, text) {
  return new Promise(resolve => {
    const frame = document.createElement('iframe');
    let start = null;
    frame.onload = () => {
      if (start !== null) return;
      start = frame.contentWindow.location.href;
      const link = [...frame.contentDocument.links].find(a => a.textContent === text);
      if (!link) { resolve('no such link\t'); return; }
      link.click();
      watch(0);
    };
    function watch(n) {
      let where, title, ready;
      try {
        where = frame.contentWindow.location.href;
        title = frame.contentDocument.title;
        ready = frame.contentDocument.readyState === 'complete';
      } catch (e) { where = 'web'; title = ''; ready = true; }
      if ((where === start || where.includes('/links/') || !ready) && n < 200) {
        setTimeout(() => watch(n + 1), 25);
        return;
      }
      resolve(where + '\t' + title);
    }
    frame.src = page;
    document.body.appendChild(frame);
  });
}
(async () => {
  const out = [];
%1  document.getElementById('result').textContent = out.join('\n') + '\ndone';
})();
</script></body></html>
)")
                              .arg(calls);
    const QString checkPath = root + QStringLiteral("/check.html");
    QFile file(checkPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(check.toUtf8()) < 0)
        return {};
    file.close();
    QProcess chromium;
    chromium.start(browser,
                   {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--no-first-run"), QStringLiteral("--allow-file-access-from-files"),
                    QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
                    QStringLiteral("--virtual-time-budget=30000"), QStringLiteral("--dump-dom"),
                    QUrl::fromLocalFile(checkPath).toString()});
    chromium.waitForFinished(90'000);
    const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
    const qsizetype from = dom.indexOf(QStringLiteral("<pre id=\"result\">"));
    const qsizetype to = dom.indexOf(QStringLiteral("</pre>"), from);
    QList<Landing> landed;
    if (from < 0 || to < 0)
        return landed;
    QString report = dom.mid(from + 17, to - from - 17);
    report.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 2)
            landed.append({f[0], f[1]});
    }
    return landed;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (browser.isEmpty())
        browser = QStandardPaths::findExecutable(QStringLiteral("chromium-browser"));
    if (browser.isEmpty()) {
        std::printf("skipped: no chromium here (apt-get install chromium)\n");
        return 77;
    }
    BackupRig rig({.pageSize = 4, .links = true});
    rig.blog.publish(articles);
    if (!WriteProfileString(rig.root.filePath("config.ini"), "testblog", "localLinks", "1").ok())
        return 1;
    const QByteArray failingPath = rig.blog.articlePath(failing).toUtf8();
    rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
        if (r.target == failingPath && !r.header("User-Agent").contains("Chrome"))
            return Reply::status_(500, "Internal Server Error");
        return std::nullopt;
    });
    int failures = 0;
    auto fail = [&](const QString &what) {
        std::printf("FAIL: %s\n", qPrintable(what));
        ++failures;
    };
    const BackupLayout layout{rig.root.path(), QStringLiteral("testblog"), QStringLiteral("testblog")};

    for (int run = 1; run <= 2; ++run) {
        const QStringList lines = rig.backup();
        std::printf("run %d:\n  %s\n", run, qPrintable(lines.join(QStringLiteral("\n  "))));
        // The saved copies, by article, and their titles as their pages have them.
        QHash<int, QString> fileOf, titleOf;
        for (const SavedArticle &saved : SavedArticles(layout)) {
            for (int k = 0; k < rig.blog.articleCount(); ++k) {
                if (saved.webURL == rig.blog.articleAddress(k, rig.origin())) {
                    fileOf.insert(k, layout.articleFolder() + u'/' + saved.fileName());
                    const QString page = QString::fromUtf8(readBytes(layout.articleFolder() + u'/' + saved.fileName()));
                    const qsizetype t = page.indexOf(QStringLiteral("<title>")) + 7;
                    titleOf.insert(k, page.mid(t, page.indexOf(QStringLiteral("</title>")) - t).simplified());
                }
            }
        }
        if (fileOf.contains(failing) != (run == 2))
            fail(QStringLiteral("run %1: article %2 saved: %3").arg(run).arg(failing).arg(fileOf.contains(failing)));

        QStringList pages, texts;
        struct Expected {
            int from;
            SyntheticBlog::Link link;
        };
        QList<Expected> expected;
        for (int k = 0; k < rig.blog.articleCount(); ++k) {
            if (!fileOf.contains(k))
                continue;
            for (const SyntheticBlog::Link &link : rig.blog.links(k)) {
                if (link.article >= -1) {
                    pages.append(QUrl::fromLocalFile(fileOf.value(k)).toString());
                    texts.append(link.text);
                    expected.append({k, link});
                }
            }
        }
        rig.server.clearRequests();
        const QList<Landing> landed = follow(browser, rig.root.path(), pages, texts);
        QSet<QByteArray> asked;
        for (const Request &r : rig.server.requests())
            asked.insert(r.target);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const Expected &e = expected[i];
            const Landing got = landed.value(i, {QStringLiteral("(not followed)"), {}});
            const int to = e.link.article;
            const QString what = QStringLiteral("run %1: article %2, link \"%3\" to %4: landed at %5 \"%6\"")
                                     .arg(run)
                                     .arg(e.from)
                                     .arg(e.link.text)
                                     .arg(to)
                                     .arg(got.where, got.title);
            std::printf("%s\n", qPrintable(what));
            if (to >= 0 && fileOf.contains(to)) {
                // Browsers differ in which characters of a file: address they escape.
                const QUrl at(got.where);
                if (!at.isLocalFile() || at.toLocalFile() != fileOf.value(to)
                    || (at.hasFragment() ? u'#' + at.fragment() : QString()) != e.link.fragment
                    || got.title != titleOf.value(to))
                    fail(what + QStringLiteral(", not at its saved copy ") + fileOf.value(to) + e.link.fragment);
            } else {
                const QByteArray path = to >= 0
                    ? rig.blog.articlePath(to).toUtf8()
                    : "/s/blog_4b6b8ac20100" + QByteArray::number(e.from).rightJustified(4, '0') + ".html";
                if (got.where != QLatin1String("web") || !asked.contains(path))
                    fail(what + QStringLiteral(", not at its web address ") + QString::fromUtf8(path));
            }
        }
        if (landed.size() != expected.size())
            fail(QStringLiteral("run %1: %2 links followed of %3").arg(run).arg(landed.size()).arg(expected.size()));
        // The second run: the article that failed, and one published since that the newest linked.
        rig.blog.setFault({});
        rig.blog.publish(1);
    }
    std::printf(failures == 0 ? "every link lands where it should\n" : "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
