// The e-book's cost. "bench_epub prepare DIR N PICTURES [BODY]" backs up a synthetic blog of N
// articles of about 60 KB (or BODY bytes; each with PICTURES JPEG pictures, backed up) into DIR
// through the engine and a loopback service; "bench_epub book DIR" then writes its e-book from
// disk in a process of its own and prints the wall time, the peak memory of that process, the
// book's size, its chapters and how many of them hold fewer paragraphs than their saved page
// (a chapter cut short), and the problems the book reported; "bench_epub again DIR" times a
// refresh of the book with nothing new.
#include "AllocatorTuning.h"
#include "BackupRig.h"
#include "BlogChoices.h"
#include "EpubBook.h"
#include "MemoryBudget.h"
#include "ProfileFile.h"
#include "SavedArticles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>
#include <unzip.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

int prepare(const QString &dir, int n, int pictures, int body)
{
    BackupRig rig({.pageSize = 50, .bodyBytes = body, .plainPictures = pictures});
    rig.blog.publish(n);
    if (pictures > 0 && !WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", "1").ok())
        return 1;
    // Long articles may miss the rig's stall timeout on a busy machine: a later run fetches them.
    const Result<BackupLayout> layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
    for (int run = 0; layout && SavedArticles(*layout).size() < n; ++run) {
        const QStringList lines = rig.backup(QStringLiteral("testblog"));
        if (run == 5) {
            std::fprintf(stderr, "%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
            return 1;
        }
    }
    QDir().mkpath(dir);
    QDir(dir).removeRecursively();
    if (!QDir().rename(rig.root.path(), dir))
        return 1;
    rig.root.setAutoRemove(false);
    return 0;
}

int book(const QString &dir)
{
    const Result<BackupLayout> layout = LayoutFor(dir, QStringLiteral("testblog"));
    if (!layout)
        return 1;
    QFile::remove(EpubFile(*layout));
    QElapsedTimer timer;
    timer.start();
    const Status made = RefreshEpub(*layout, ServiceHosts(), QStringLiteral("http://blog.sina.com.cn/"), true);
    const QStringList problems = made ? QStringList() : made.error().split(QLatin1Char('\n'));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Read back after the peak was taken: each chapter against its saved page, paragraph for
    // paragraph (c<k> is the k-th saved article).
    const QList<SavedArticle> saved = SavedArticles(*layout);
    int chapters = 0, cutShort = 0;
    if (unzFile zip = unzOpen(QFile::encodeName(EpubFile(*layout)).constData())) {
        for (qsizetype k = 0; k < saved.size(); ++k) {
            const QByteArray name = "EPUB/text/c" + QByteArray::number(k + 1) + ".xhtml";
            if (unzLocateFile(zip, name.constData(), 1) != UNZ_OK)
                continue;
            unz_file_info info;
            unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            QByteArray chapter(qsizetype(info.uncompressed_size), Qt::Uninitialized);
            unzOpenCurrentFile(zip);
            const int got = unzReadCurrentFile(zip, chapter.data(), unsigned(chapter.size()));
            unzCloseCurrentFile(zip);
            QFile page(layout->articleFolder() + QLatin1Char('/') + saved[k].fileName());
            const QByteArray bytes = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
            const QByteArray body = bytes.mid(qMax<qsizetype>(0, bytes.indexOf("<div id=\"sina_keyword_ad_area2\"")));
            ++chapters;
            if (got != chapter.size() || chapter.count("<p>") < body.count("<p>"))
                ++cutShort;
        }
        unzClose(zip);
    }
    std::printf("wall_s=%.2f cpu_s=%.2f peak_rss_mb=%.1f budget_mb=%.1f book_mb=%.1f chapters=%d cut_short=%d "
                "problems=%lld%s%s\n",
                seconds, cpu, double(usage.ru_maxrss) / 1024.0, double(MemoryBudgetBytes()) / 1e6,
                double(QFileInfo(EpubFile(*layout)).size()) / 1e6, chapters, cutShort,
                static_cast<long long>(problems.size()),
                problems.isEmpty() ? "" : " first: ", problems.isEmpty() ? "" : qPrintable(problems.first()));
    return problems.isEmpty() ? 0 : 1;
}

// The cost of a run with nothing new: the book made first if it is missing (not timed), then
// brought up to date five times with nothing changed; prints the fastest and the slowest.
int again(const QString &dir)
{
    const Result<BackupLayout> layout = LayoutFor(dir, QStringLiteral("testblog"));
    if (!layout)
        return 1;
    const ServiceHosts hosts;
    const QString base = QStringLiteral("http://blog.sina.com.cn/");
    if (!QFileInfo::exists(EpubFile(*layout)) && !RefreshEpub(*layout, hosts, base, true).ok())
        return 1;
    const QDateTime written = QFileInfo(EpubFile(*layout)).lastModified();
    double fastest = 1e9, slowest = 0;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer timer;
        timer.start();
        if (!RefreshEpub(*layout, hosts, base, false).ok())
            return 1;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        fastest = qMin(fastest, ms);
        slowest = qMax(slowest, ms);
    }
    const bool untouched = QFileInfo(EpubFile(*layout)).lastModified() == written;
    std::printf("nothing_new_ms=%.1f-%.1f book_untouched=%d\n", fastest, slowest, int(untouched));
    return untouched ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    TuneAllocatorForManyThreads();  // as the programs have it (ProcessStartup)
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 5 || args.size() == 6) && args[1] == QLatin1String("prepare"))
        return prepare(args[2], args[3].toInt(), args[4].toInt(), args.size() == 6 ? args[5].toInt() : 60'000);
    if (args.size() == 3 && args[1] == QLatin1String("book"))
        return book(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("again"))
        return again(args[2]);
    std::fprintf(stderr,
                 "usage: bench_epub prepare DIR N PICTURES [BODY] | bench_epub book DIR | bench_epub again DIR\n");
    return 2;
}
