// The catalogue's costs on a big backup, written straight to disk (no service): the synthetic
// blog's pages with dates, categories, tags and bodyBytes of text each, listed in index blocks
// of 50 as nightly runs leave them.
//
//   bench_catalogue --dir DIR --articles N [--body-bytes B] make
//       writes the backup of N articles, then times the catalogue made from it (no data yet)
//       and a refresh with nothing new; prints the sizes
//   bench_catalogue --dir DIR [--add K] [--rounds R] refresh
//       R times: appends a run of K new articles, times the refresh
#include "Catalogue.h"
#include "IndexPage.h"
#include "IndexRow.h"
#include "SyntheticBlog.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

namespace {

const QString origin = QStringLiteral("http://blog.sina.com.cn");

// Appends one index block with articles first..first+count-1 (newest first, as a run lists
// them), and writes their pages.
void appendRun(const BackupLayout &layout, const SyntheticBlog &blog, int first, int count)
{
    QList<blogLink> links;
    for (int k = first + count - 1, n = 1; k >= first; --k, ++n) {
        const QString title = SyntheticBlog::numberedTitle(n, QStringLiteral("第%1篇").arg(k));
        const QString stem = QStringLiteral("%1 第%2篇").arg(n).arg(k);
        writeBytes(layout.articleFolder() + QLatin1Char('/') + stem + BackupLayout::pageSuffix,
                   expectedArticlePage(blog.articleContent(k, origin), title));
        links.append(SavedArticleRecord(n, title, blog.articleAddress(k, origin), stem));
    }
    IndexPage index;
    if (!index.open(layout.indexPage())
        || !index.appendBlock(IndexHead(layout.userName, QStringLiteral("2026/12/20")) + IndexRows(links)
                              + IndexFoot()))
        std::fprintf(stderr, "index page not written\n");
}

double timed(const BackupLayout &layout)
{
    QElapsedTimer clock;
    clock.start();
    if (const Status s = RefreshCatalogue(layout); !s)
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(s.error()));
    return double(clock.nsecsElapsed()) / 1e6;
}

qint64 bytesIn(const QString &folder)
{
    qint64 bytes = 0;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();)
        bytes += QFileInfo(it.next()).size();
    return bytes;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char *name, int fallback) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const qsizetype dirAt = args.indexOf(QStringLiteral("--dir"));
    if (dirAt < 0 || dirAt + 1 >= args.size()) {
        std::fprintf(stderr, "usage: bench_catalogue --dir DIR [--articles N] [--add K] make|refresh\n");
        return 2;
    }
    const BackupLayout layout{args[dirAt + 1], QStringLiteral("testblog"), QStringLiteral("testblog")};
    SyntheticBlog blog(
        {.bodyBytes = option("--body-bytes", 4000), .catalogueHeadings = true, .catalogueSecondsApart = 8 * 3600 + 61});
    const QString countFile = layout.root + QStringLiteral("/articles");
    if (args.last() == QLatin1String("make")) {
        const int n = option("--articles", 10000);
        QDir().mkpath(layout.articleFolder());
        for (int k = 0; k < n; k += 50)
            appendRun(layout, blog, k, qMin(50, n - k));
        writeBytes(countFile, QByteArray::number(n));
        const double made = timed(layout);
        const double again = timed(layout);
        std::printf(
            "articles\t%d\npages on disk\t%.1f MB\ncatalogue made from the pages\t%.0f ms\n"
            "refresh, nothing new\t%.2f ms\ncatalogue.html\t%lld bytes\ncatalogue data\t%.1f MB in %lld files\n",
            n, double(bytesIn(layout.articleFolder())) / 1e6, made, again,
            QFileInfo(layout.userFolder() + QStringLiteral("/catalogue.html")).size(),
            double(bytesIn(layout.userFolder() + QStringLiteral("/catalogue"))) / 1e6,
            qint64(QDir(layout.userFolder() + QStringLiteral("/catalogue")).count() - 2));
        return 0;
    }
    const int add = option("--add", 50);
    const int rounds = option("--rounds", 20);
    int n = readBytes(countFile).toInt();
    QList<double> times;
    for (int r = 0; r < rounds; ++r) {
        appendRun(layout, blog, n, add);
        n += add;
        times.append(timed(layout));
    }
    writeBytes(countFile, QByteArray::number(n));
    std::sort(times.begin(), times.end());
    std::printf("refresh after a run of %d new articles (%d runs, up to %d articles)\tmedian %.1f ms, max %.1f ms\n",
                add, rounds, n, times[times.size() / 2], times.last());
    return 0;
}
