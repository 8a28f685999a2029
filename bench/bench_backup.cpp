// One whole backup through the engine against a running fake service, its run on a runner thread
// of the pool as the window and the command line start it; prints its figures as "key=value"
// pairs: wall time, CPU time (user and system), peak threads, peak resident memory, articles
// saved and failed. With --login, the run carries the author's login (cookies of the size the
// service's login sets) and finds BASE's host (blog.sina.com.cn) on 127.0.0.1, where the fake
// service runs.
#include "BackupRun.h"
#include "MemoryBudget.h"
#include "ProcessStartup.h"
#include "RunObserver.h"
#include "ThreadPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <mutex>
#include <sys/resource.h>

using namespace quelmark;

namespace {

class QuietLog : public RunObserver {
public:
    // Only the lines of articles that were not saved, to standard error.
    void addLogLine(const QString &line) override
    {
        if (line.contains(QStringLiteral("失败")))
            std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    void runFinished(const RunSummary &s) override
    {
        std::lock_guard lock(mutex);
        summary = s;
    }
    std::mutex mutex;
    RunSummary summary;
};

// A login as the service's login page leaves it: some ten cookies on .sina.com.cn, SUB and SUBP
// among them, about 1 KB in all.
ServiceLogin benchLogin()
{
    ServiceLogin login;
    const auto cookie = [&](const char *name, int length) {
        login.cookieLines.append(QByteArray(".sina.com.cn\tTRUE\t/\tFALSE\t0\t") + name + '\t'
                                 + QByteArray(length, 'x'));
    };
    cookie("SUB", 220);
    cookie("SUBP", 110);
    cookie("ALF", 10);
    cookie("SCF", 160);
    cookie("SSOLoginState", 10);
    cookie("SINAGLOBAL", 40);
    cookie("ULV", 60);
    cookie("UOR", 50);
    cookie("Apache", 40);
    cookie("LT", 10);
    return login;
}

}  // namespace

int main(int argc, char *argv[])
{
    static_cast<void>(quelmark::StartProcess());  // before any thread starts; a failure shows in every request
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool withLogin = args.size() == 5 && args[4] == QLatin1String("--login");
    if (args.size() != 4 && !withLogin) {
        std::fprintf(stderr, "usage: bench_backup BASE FOLDER USER [--login]\n");
        return 2;
    }
    ServiceSettings service;
    service.baseAddress = args[1];
    if (withLogin) {
        service.login = benchLogin();
        const QUrl base(args[1]);
        // The blog's host, and the control host beside it, where the author's private list is.
        const QByteArray port = QByteArray::number(base.port(80));
        service.limits.resolve = {base.host().toLatin1() + ':' + port + ":127.0.0.1",
                                  "control." + base.host().toLatin1() + ':' + port + ":127.0.0.1"};
    }
    auto log = std::make_shared<QuietLog>();
    QElapsedTimer timer;
    timer.start();
    const auto run = PrepareRun(args[2], args[3], service, log);
    if (!run) {
        std::fprintf(stderr, "%s\n", qPrintable(run.error()));
        return 1;
    }
    const double prepared = double(timer.nsecsElapsed()) / 1e9;
    RunBackupAndWait(*run);
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    std::fprintf(stderr, "prepare %.3f s, run %.3f s\n", prepared, wall - prepared);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::lock_guard lock(log->mutex);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::printf(
        "wall_s=%.3f cpu_s=%.3f peak_workers=%d peak_threads=%d peak_rss_mb=%.1f saved=%d failed=%d list_pages=%d "
        "memory_budget_mb=%.1f peak_reserved_mb=%.1f memory_waits=%d\n",
        wall, cpu, PeakRunningThreads(), PeakSystemThreads(), double(usage.ru_maxrss) / 1024.0,
        log->summary.articlesSaved, log->summary.articlesFailed, log->summary.listPagesRead,
        double(MemoryBudgetBytes()) / 1048576.0, double(PeakReservedBytes()) / 1048576.0, MemoryWaits());
    return log->summary.completed && log->summary.articlesFailed == 0 ? 0 : 1;
}
