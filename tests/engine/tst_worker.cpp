#include "BackupRig.h"
#include "BackupSetup.h"
#include "LoopbackServer.h"
#include "MemoryBudget.h"
#include "Seams.h"
#include "TDownContent.h"
#include "TestSupport.h"
#include "ThreadPool.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// A run's context for workers alone, with its folders made under a temporary root.
std::shared_ptr<RunContext> workerRun(const QString &root, std::shared_ptr<CollectingLog> log)
{
    auto run = std::make_shared<RunContext>();
    run->layout = LayoutFor(root, QStringLiteral("taqing")).value();
    run->observer = std::move(log);
    PrepareFolders(run->layout);
    return run;
}

// Waits until every worker started for run has recorded itself, and takes what they recorded.
RunRecords::Results waitDone(RunContext &run, bool *done)
{
    RunRecords::Results results;
    *done = run.records.WaitForAll(results, 30'000);
    return results;
}

bool waitLines(CollectingLog &log, int count)
{
    for (int i = 0; i < 3000 && log.lines().size() < count; ++i)
        QThread::msleep(10);
    return log.lines().size() >= count;
}

QByteArray articleBytes() { return fixture("article.html").toUtf8(); }

}  // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void twoWorkersFinishingAtOnceAreBothRecorded()
    {
        std::atomic<int> arrived{0};
        LoopbackServer server([&](const Request &) {
            // Both requests are answered only once both have arrived: the workers finish together.
            ++arrived;
            for (int i = 0; i < 500 && arrived < 2; ++i)
                QThread::msleep(5);
            return Reply::ok(articleBytes());
        });
        QTemporaryDir root;
        auto log = std::make_shared<CollectingLog>();
        auto run = workerRun(root.path(), log);
        QVERIFY(TDownContent::Create(server.origin() + "/a", 0, run));
        QVERIFY(TDownContent::Create(server.origin() + "/b", 1, run));
        bool done = false;
        const RunRecords::Results results = waitDone(*run, &done);
        QVERIFY(done);
        QVERIFY(waitLines(*log, 2));
        QCOMPARE(results.blogLinks.size(), 2);
        QStringList lines = log->lines();
        lines.sort();
        QCOMPARE(lines, (QStringList{"1 春游", "2 春游"}));
        QVERIFY(QFile::exists(run->layout.articleFolder() + "/1 春游.html"));
        QVERIFY(QFile::exists(run->layout.articleFolder() + "/2 春游.html"));
        const blogLink &first = results.blogLinks[0].id == 1 ? results.blogLinks[0] : results.blogLinks[1];
        QCOMPARE(first.title, QStringLiteral("1 春游"));
        QCOMPARE(first.localURL, QStringLiteral("html/1 春游.html\" target=_blank>"));
        QCOMPARE(first.webURL, server.origin() + "/a");
    }

    void workerThatCannotWriteIsStillCounted()
    {
        LoopbackServer server([](const Request &) { return Reply::ok(articleBytes()); });
        QTemporaryDir root;
        auto log = std::make_shared<CollectingLog>();
        auto run = workerRun(root.path(), log);
        QVERIFY(QDir(run->layout.articleFolder()).removeRecursively());
        TDownContent::Create(server.origin() + "/a", 4, run);
        bool done = false;
        const RunRecords::Results results = waitDone(*run, &done);
        QVERIFY(done);
        QVERIFY(waitLines(*log, 1));
        QVERIFY(log->lines()[0].startsWith("5 春游 保存失败：" + server.origin() + "/a（"));
        QVERIFY(results.blogLinks.isEmpty());
        QCOMPARE(results.failedIds, QList<qint32>{5});
    }

    void pagesThatDidNotArriveAreNotSaved_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("saved");
        const QByteArray page = articleBytes();
        Reply half = Reply::ok(page);
        half.resetAfter = page.size() / 2;
        Reply allMarkers = Reply::ok(page);
        allMarkers.resetAfter = page.indexOf("<div class=\"articalInfo\">");
        QTest::newRow("404") << Reply::status_(404, "Not Found", page) << "1 下载失败：%1/a（HTTP 状态码 404）"
                             << false;
        QTest::newRow("no markers") << Reply::ok("<html>maintenance</html>")
                                    << "1 下载失败：%1/a（页面中没有找到文章内容）" << false;
        QTest::newRow("reset half-way") << half << "1 下载失败：%1/a（" << false;
        QTest::newRow("reset after every marker") << allMarkers << "1 春游" << true;
    }
    void pagesThatDidNotArriveAreNotSaved()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, line);
        QFETCH(bool, saved);
        LoopbackServer server([reply](const Request &) { return reply; });
        QTemporaryDir root;
        auto log = std::make_shared<CollectingLog>();
        auto run = workerRun(root.path(), log);
        TDownContent::Create(server.origin() + "/a", 0, run);
        bool done = false;
        waitDone(*run, &done);
        QVERIFY(done);
        QVERIFY(waitLines(*log, 1));
        QVERIFY2(log->lines()[0].startsWith(line.arg(server.origin())), qPrintable(log->lines()[0]));
        QCOMPARE(QFile::exists(run->layout.articleFolder() + "/1 春游.html"), saved);
        QCOMPARE(QDir(run->layout.articleFolder()).entryList(QDir::Files | QDir::Hidden).size(), saved ? 1 : 0);
    }

    // A worker whose work throws (no memory left for a large page) fails its article alone and
    // says why; the others are saved, and every worker is recorded.
    void workerThatThrowsIsRecordedFailed_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no memory") << 0 << "std::bad_alloc";
        QTest::newRow("not an exception class") << 1 << "未知错误";
    }
    void workerThatThrowsIsRecordedFailed()
    {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        LoopbackServer server([](const Request &) { return Reply::ok(articleBytes()); });
        QTemporaryDir root;
        auto log = std::make_shared<CollectingLog>();
        auto run = workerRun(root.path(), log);
        WorkerFaultScope seam(fault == 0 ? WorkerFault([](qint32 id) {
            if (id == 2)
                throw std::bad_alloc();
        })
                                         : WorkerFault([](qint32 id) {
                                               if (id == 2)
                                                   throw 42;
                                           }));
        for (int sum = 0; sum < 3; ++sum)
            TDownContent::Create(server.origin() + "/" + QString::number(sum + 1), sum, run);
        bool done = false;
        const RunRecords::Results results = waitDone(*run, &done);
        QVERIFY(done);
        QVERIFY(waitLines(*log, 3));
        QStringList lines = log->lines();
        lines.sort();
        QCOMPARE(lines, (QStringList{"1 春游", "2 下载失败：" + server.origin() + "/2（" + reason + "）", "3 春游"}));
        QCOMPARE(results.failedIds, QList<qint32>{2});
        QCOMPARE(results.blogLinks.size(), 2);
        QCOMPARE(QDir(run->layout.articleFolder()).entryList(QDir::Files), (QStringList{"1 春游.html", "3 春游.html"}));
        QCOMPARE(server.requestCount(), 2);
    }

    // Pages that need more memory than the budget has wait for it in turn, and a page larger than
    // the whole budget goes alone: every page is saved whole, and each is fetched at most twice
    // (a first transfer stops before its body while the budget has no room).
    void pagesLargerThanTheMemoryBudgetAreSavedInTurn()
    {
        SyntheticBlog::Options options;
        options.bodyBytes = 300'000;
        BackupRig rig(options);
        rig.blog.publish(6);
        struct BudgetScope {
            qint64 previous = SetMemoryBudgetForTesting(1 << 20);
            ~BudgetScope() { SetMemoryBudgetForTesting(previous); }
        } budget;
        const QStringList lines = rig.backup();
        QVERIFY2(lines.contains("备份完成！"), qPrintable(lines.join('\n')));
        QCOMPARE(rig.audit(), QString());
        QVERIFY(rig.pagesAreExact(rig.rows(5, 0), 5));
        for (int k = 0; k < 6; ++k) {
            const int requests = rig.requestsTo(rig.blog.articlePath(k));
            QVERIFY2(requests >= 1 && requests <= 2, qPrintable(QString::number(requests)));
        }
    }

    // A body that lets a throw escape is not swallowed without a word: the pool says so on
    // standard error, and the thread goes on to the next body.
    void escapedThrowIsSaid()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("stderr"));
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(saved >= 0 && file >= 0);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
        QVERIFY(StartOnThreadPool([] { throw std::runtime_error("lost"); }, ThreadPriority::Normal));
        QVERIFY(StartOnThreadPool([] { throw 42; }, ThreadPriority::Normal));
        WaitUntilNoneRunning();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        const QString said = QString::fromUtf8(readBytes(dir.filePath("stderr")));
        QVERIFY2(said.contains("quelmark: 后台线程的工作因异常中止（lost）\n"), qPrintable(said));
        QVERIFY2(said.contains("quelmark: 后台线程的工作因未知异常中止\n"), qPrintable(said));
    }

    void refusedThreadDoesTheWorkHere()
    {
        LoopbackServer server([](const Request &) { return Reply::ok(articleBytes()); });
        QTemporaryDir root;
        auto log = std::make_shared<CollectingLog>();
        auto run = workerRun(root.path(), log);
        // No thread left from the tests before, and the system refuses every new one.
        const IdleTimeScope idle(0);
        QTRY_COMPARE_WITH_TIMEOUT(SystemThreads(), 0, 10'000);
        const ThreadLimitScope limit(0);
        QVERIFY(!TDownContent::Create(server.origin() + "/a", 0, run));
        // Done by the time Create returns.
        QCOMPARE(run->records.DoneCount(), 1);
        QCOMPARE(log->lines(), QStringList{"1 春游"});
        QVERIFY(QFile::exists(run->layout.articleFolder() + "/1 春游.html"));
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
