// The e-book's cost. "bench_epub prepare DIR N PICTURES" backs up a synthetic blog of N articles of
// about 60 KB (each with PICTURES JPEG pictures, backed up) into DIR through the engine and a
// loopback service; "bench_epub book DIR" then writes its e-book from disk in a process of its
// own and prints the wall time, the peak memory of that process and the book's size.
#include "BackupRig.h"
#include "BlogChoices.h"
#include "EpubBook.h"
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

int prepare(const QString &dir, int n, int pictures)
{
    BackupRig rig({.pageSize = 50, .bodyBytes = 60'000, .plainPictures = pictures});
    rig.blog.publish(n);
    if (pictures > 0 && !WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", "1").ok())
        return 1;
    const QStringList lines = rig.backup(QStringLiteral("testblog"));
    if (!lines.contains(QStringLiteral("备份完成！"))) {
        std::fprintf(stderr, "%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
        return 1;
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
    const QStringList problems
        = RefreshEpub(*layout, ServiceHosts(), QStringLiteral("http://blog.sina.com.cn/"), true).problems;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("wall_s=%.2f cpu_s=%.2f peak_rss_mb=%.1f book_mb=%.1f problems=%lld\n", seconds, cpu,
                double(usage.ru_maxrss) / 1024.0, double(QFileInfo(EpubFile(*layout)).size()) / 1e6,
                static_cast<long long>(problems.size()));
    return problems.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("prepare"))
        return prepare(args[2], args[3].toInt(), args[4].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("book"))
        return book(args[2]);
    std::fprintf(stderr, "usage: bench_epub prepare DIR N PICTURES | bench_epub book DIR\n");
    return 2;
}
