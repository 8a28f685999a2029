// The WordPress export's cost. "bench_wordpress whole DIR" removes the export of the backup of
// testblog under DIR and writes it again from disk; "bench_wordpress refresh DIR" brings it up to
// date as a run does (nothing to do when nothing changed). Each prints, for its own process, the
// wall time, the CPU time, the peak memory, the export's size and posts, and its problems.
#include "AllocatorTuning.h"
#include "WordpressExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

using namespace quelmark;

namespace {

int run(const QString &dir, bool whole)
{
    const Result<BackupLayout> layout = LayoutFor(dir, QStringLiteral("testblog"));
    if (!layout)
        return 1;
    if (whole) {
        QFile::remove(WordpressFile(*layout));
        QFile::remove(layout->userFolder() + QStringLiteral("/.testblog.wordpress.record"));
    }
    QElapsedTimer timer;
    timer.start();
    const Status made = RefreshWordpress(*layout, QStringLiteral("http://blog.sina.com.cn/"));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Read back after the peak was taken: how many posts the file holds.
    QFile file(WordpressFile(*layout));
    qint64 posts = 0;
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd())
            posts += file.readLine().startsWith("<wp:post_type><![CDATA[post]]>") ? 1 : 0;
    }
    std::printf("wall_s=%.2f cpu_s=%.2f peak_rss_mb=%.1f export_mb=%.1f posts=%lld problems=%s\n", seconds, cpu,
                double(usage.ru_maxrss) / 1024.0, double(file.size()) / 1e6, static_cast<long long>(posts),
                made ? "none" : qPrintable(made.error().split(QLatin1Char('\n')).first()));
    return made ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    TuneAllocatorForManyThreads();  // as the programs have it (ProcessStartup)
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && (args[1] == QLatin1String("whole") || args[1] == QLatin1String("refresh")))
        return run(args[2], args[1] == QLatin1String("whole"));
    std::fprintf(stderr, "usage: bench_wordpress whole DIR | bench_wordpress refresh DIR\n");
    return 2;
}
