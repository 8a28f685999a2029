// What links between saved articles cost a run, with every article linking two others (the one
// before it and the one after): a backup of N articles is laid out on disk as runs leave it, and
// the figures are the time to point each page's links at the backup as it is made (against the
// same page made without), and the time RefreshLocalLinks takes after the first run (every
// article new), after a run that adds ten, after a run with nothing new, and when the forwarding
// pages are gone through again from the whole index (no mark). Prints "key=value" per N.
//
//   bench_links 1000 10000
#include "ArticleFromReply.h"
#include "ArticleLinks.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "BackupLayout.h"
#include "ForwardingPage.h"
#include "IndexPage.h"
#include "IndexRow.h"
#include "LocalLinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using namespace quelmark;

namespace {

const QString base = QStringLiteral("http://blog.sina.com.cn/");
const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");

QString idOf(int k) { return QStringLiteral("blog_4b6b8ac20100%1").arg(k, 6, 10, QLatin1Char('0')); }

// The service's page of article k: about 20 KB of text with a picture, and its two links.
QByteArray servicePage(int k, const QString &filler)
{
    return QStringLiteral("<html><head><title>第%1篇_博客</title></head><body>"
                          "<div id=\"articlebody\" class=\"artical\"><h2>第%1篇</h2><div class=\"turnBoxzz\"></div>"
                          "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">%2"
                          "<p><img src=\"%3\" real_src=\"http://s1.sinaimg.cn/middle/%1.jpg\"></p>"
                          "<p>上一篇：<a href=\"%4s/%5.html\">上</a> 下一篇：<a href=\"%4s/%6.html\">下</a></p>%2"
                          "</div><div class=\"shareUp\"></div></body></html>")
        .arg(QString::number(k), filler, placeholder, base, idOf(k - 1), idOf(k + 1))
        .toUtf8();
}

struct Backup {
    BackupLayout layout;
    QString filler;
    double rewriteSeconds = 0;  // pages made with their links pointed at the backup
    double plainSeconds = 0;    // the same pages made as they are

    // Saves articles [from, to) as one run does, and appends its block to the index page.
    void run(int from, int to)
    {
        QList<blogLink> rows;
        for (int k = from; k < to; ++k) {
            const QByteArray fetched = servicePage(k, filler);
            const ArticleLinkRule rule{ServiceHosts(), idOf(k), ForwardingLinkPrefix()};
            QElapsedTimer timer;
            timer.start();
            const QByteArray plain = MakeArticle(fetched, {k - from + 1, placeholder}).page.joined();
            plainSeconds += double(timer.nsecsElapsed()) / 1e9;
            timer.restart();
            const MadeArticle made = MakeArticle(fetched, {k - from + 1, placeholder, &rule});
            const QByteArray page = made.page.joined();
            rewriteSeconds += double(timer.nsecsElapsed()) / 1e9;
            const QString &title = made.title;
            const QString stem = ArticleFileStem(title) + QLatin1Char(' ') + QString::number(k);
            QFile file(layout.articleFolder() + QLatin1Char('/') + stem + BackupLayout::pageSuffix);
            if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            rows.append(SavedArticleRecord(k - from + 1, title,
                                           base + QStringLiteral("s/") + idOf(k) + QStringLiteral(".html"), stem));
        }
        IndexPage index;
        if (!index.open(layout.indexPage())
            || !index.appendBlock(IndexHead(layout.userName, QStringLiteral("2026/12/21 05:00:00")) + IndexRows(rows)
                                  + IndexFoot()))
            std::fprintf(stderr, "cannot write the index page\n");
    }

    double refresh()
    {
        // The pages are on disk before the refresh, as a run's are (each is synced as it is saved).
        ::sync();
        ReaderCopiesInput input{layout, {}, ServiceHosts(), base, false};
        input.choices.localLinks = true;
        QElapsedTimer timer;
        timer.start();
        if (const Status linked = RefreshLocalLinks(input); !linked)
            std::fprintf(stderr, "%s\n", qPrintable(linked.error()));
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString sentence = QStringLiteral("<p>春天来了，我们去郊外踏青。The quick brown fox jumps.</p>\n");
    for (const QString &arg : app.arguments().mid(1)) {
        const int n = arg.toInt();
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/bench-links-XXXXXX"));
        Backup backup{{root.path(), QStringLiteral("blog"), QStringLiteral("blog")}, sentence.repeated(160)};
        QDir().mkpath(backup.layout.articleFolder());
        backup.run(0, n);
        const double first = backup.refresh();
        backup.run(n, n + 10);
        const double ten = backup.refresh();
        backup.run(n + 10, n + 10);
        const double none = backup.refresh();
        QFile::remove(ForwardingFolder(backup.layout) + QStringLiteral("/.quelmark-index"));
        const double whole = backup.refresh();
        const qsizetype pages = QDir(ForwardingFolder(backup.layout)).entryList(QDir::Files).size();
        std::printf("articles=%d forwarding_pages=%lld page_made_plain_us=%.1f page_made_with_links_us=%.1f "
                    "refresh_first_run_s=%.3f refresh_first_run_per_article_us=%.0f refresh_ten_new_ms=%.1f "
                    "refresh_nothing_new_ms=%.2f refresh_whole_again_s=%.3f\n",
                    n, static_cast<long long>(pages), backup.plainSeconds / (n + 10) * 1e6,
                    backup.rewriteSeconds / (n + 10) * 1e6, first, first / n * 1e6, ten * 1e3, none * 1e3, whole);
    }
    return 0;
}
