#pragma once

#include "LoopbackServer.h"
#include "RunObserver.h"
#include "ServiceSettings.h"
#include "SyntheticBlog.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <optional>

namespace quelmark::test {

// How runBackup runs and waits.
struct RunOptions {
    bool onRunner = false;          // on a runner thread of its own, as the window starts it
    RunSummary *summary = nullptr;  // receives how the run ended
    int timeoutMs = 60'000;         // for the run, then again for its workers' lines
    // At least this many lines: more than one line an article and the run's own when workers
    // log more (a picture that stays on the web), which the run's summary does not count.
    int lines = 0;
};

// The one way a test runs a backup and waits for it: one whole run for user under root, with the
// rigs' fixed clock and formats. Returns what it logged once the run and every worker have (or its
// error when the run cannot start). A run that does not finish in time ends the lines with
// notFinished, which no run logs, so that every comparison of them fails.
QStringList runBackup(const QString &root, const QString &user, const ServiceSettings &service,
                      RunOptions options = {});
inline const QString notFinished = QStringLiteral("(the run did not finish in time)");

// A synthetic blog on a loopback server and a backup root: what every whole-run test stands on.
struct BackupRig {
    // With tls, the server serves https too (see LoopbackServer); caFile must then name the
    // authority's certificate for the runs to trust it.
    explicit BackupRig(SyntheticBlog::Options options = {}, const std::optional<Identity> &tls = std::nullopt);

    // The clock and formats every run of the rig uses, and the stamp they give.
    inline static const QString stamp = QStringLiteral("2026/12/20 21:30:05");
    static QDateTime clock();
    static QLocale locale();

    ServiceSettings service() const;
    // The settings every rig's run uses, for a service at origin.
    static ServiceSettings serviceAt(const QString &origin);

    // One whole run for user through the engine; returns what it logged, the completion line
    // last but for worker lines that arrive after it.
    QStringList backup(const QString &user = QStringLiteral("testblog"), RunOptions options = {});

    // "http://127.0.0.1:<port>", or the first of hosts with the port (without, at standardPorts).
    QString origin() const;
    QString userFolder(const QString &folder = QStringLiteral("testblog")) const;
    QByteArray index(const QString &folder = QStringLiteral("testblog")) const;
    // The stored stop address, or "(none)".
    QString stop(const QString &user = QStringLiteral("testblog")) const;
    // Stores address as user's stop address, as a run that reached it does (its whole list read
    // today, see WholeListDue).
    void setStop(const QString &user, const QString &address) const;
    QStringList articleFiles(const QString &folder = QStringLiteral("testblog")) const;
    int requestsTo(const QString &prefix) const;

    // The rows a run gives articles newest down to oldest, numbered from 1.
    QList<ExpectedRow> rows(int newest, int oldest) const;
    // The row of article k as the n-th of its run.
    ExpectedRow row(int k, int n) const;
    // Every article page of rows (article newest first) is on disk, byte for byte.
    bool pagesAreExact(const QList<ExpectedRow> &rows, int newest,
                       const QString &folder = QStringLiteral("testblog")) const;

    // Empty when the backup holds every published article exactly once: one row in the index
    // (across all its blocks) whose local link, resolved as a browser resolves it, opens a page
    // with that article's content, byte for byte; and no page without a row. Otherwise what is
    // wrong.
    // Articles in missing are expected to have no row (they never could be saved).
    QString audit(const QString &folder = QStringLiteral("testblog"), const QSet<int> &missing = {}) const;

    // Changes a reply after the blog made it (faults of the network); set before the first request.
    std::function<void(const Request &, Reply &)> tamper;
    // The service moved to https: every plain request is answered with a 301 to its https
    // address, and the pages name https addresses.
    std::atomic<bool> movedToHttps{false};
    std::atomic<bool> pagesNameHttp{false};  // after the move the pages still name http addresses
    QByteArray caFile;                       // for service().limits
    // Host names the runs find on the loopback server (service().limits.resolve), the first of
    // which serves the blog in place of 127.0.0.1: the service's own hosts, say. Set before the
    // first request.
    QList<QByteArray> hosts;
    // The hosts are found at their standard ports (80 and 443, FetchLimits::connectTo), so that
    // origin() names no port, as the service's own addresses do. Set before the first request.
    bool standardPorts = false;

    SyntheticBlog blog;
    LoopbackServer server;
    QTemporaryDir root;
};

}  // namespace quelmark::test
