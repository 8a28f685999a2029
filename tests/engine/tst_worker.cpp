#include "BackupRig.h"
#include "BackupSetup.h"
#include "ChapterQueue.h"
#include "LoopbackServer.h"
#include "MemoryBudget.h"
#include "Seams.h"
#include "TDownContent.h"
#include "TestSupport.h"
#include "ThreadPool.h"
#include "WorkGroup.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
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
    if (!PrepareFolders(run->layout))
        qFatal("the test's folders cannot be made");
    return run;
}

QByteArray articleBytes() { return fixture("article.html").toUtf8(); }

}  // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    // The workers of a list page fetch at once: the server holds every article page until all
    // of them have been asked for, so the run ends only if they were in flight together.
    void workersFetchAtOnce()
    {
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(4);
        std::atomic<int> inFlight{0}, together{0};
        rig.tamper = [&](const Request &r, Reply &) {
            if (!r.target.startsWith("/s/blog_"))
                return;
            const int now = ++inFlight;
            for (int seen = together; seen < now && !together.compare_exchange_weak(seen, now);) {}
            for (int waited = 0; together < 4 && waited < 5'000; ++waited)
                QThread::msleep(1);
            --inFlight;
        };
        const QStringList lines = rig.backup();
        QCOMPARE(together.load(), 4);
        QCOMPARE(rig.requestsTo("/s/blog_"), 4);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", BackupRig::stamp, rig.rows(3, 0)).toUtf8());
        QVERIFY(rig.pagesAreExact(rig.rows(3, 0), 3));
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
        QTest::newRow("404") << Reply::status_(404, "Not Found", page) << "1 下载失败：%1（HTTP 状态码 404）" << false;
        QTest::newRow("no markers") << Reply::ok("<html>maintenance</html>")
                                    << "1 下载失败：%1（页面中没有找到文章内容）" << false;
        QTest::newRow("reset half-way") << half << "1 下载失败：%1（" << false;
        QTest::newRow("reset after every marker") << allMarkers << "1 春游" << true;
    }
    void pagesThatDidNotArriveAreNotSaved()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, line);
        QFETCH(bool, saved);
        BackupRig rig;
        rig.blog.publish(1);
        rig.tamper = [&](const Request &r, Reply &served) {
            if (r.target == rig.blog.articlePath(0).toLatin1())
                served = reply;
        };
        const QStringList lines = rig.backup();
        const QString address = rig.blog.articleAddress(0, rig.origin());
        QVERIFY2(lines.value(0).startsWith(QString(line).replace("%1", address)), qPrintable(lines.join('\n')));
        QCOMPARE(rig.articleFiles(), saved ? QStringList{"1 春游.html"} : QStringList{});
        QCOMPARE(rig.stop(), saved ? address : QString());
    }

    // A worker whose work throws (no memory left for a large page) fails its article alone, before
    // it asks for the page, and says why; the others are saved, and the run still ends and fetches
    // that article next time.
    void workerThatThrowsFailsItsArticleAlone_data()
    {
        QTest::addColumn<int>("thrown");  // 0: no memory, 1: another exception, 2: not an exception class
        QTest::addColumn<QString>("reason");
        QTest::newRow("no memory") << 0 << "内存不足（std::bad_alloc）";
        QTest::newRow("another exception") << 1 << "工作因异常中止（lost）";
        QTest::newRow("not an exception class") << 2 << "未知错误";
    }
    void workerThatThrowsFailsItsArticleAlone()
    {
        QFETCH(int, thrown);
        QFETCH(QString, reason);
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(8);
        QStringList lines;
        {
            static const WorkerFault faults[] = {
                [](qint32 id) {
                    if (id == 3)
                        throw std::bad_alloc();
                },
                [](qint32 id) {
                    if (id == 3)
                        throw std::runtime_error("lost");
                },
                [](qint32 id) {
                    if (id == 3)
                        throw 42;
                },
            };
            WorkerFaultScope seam(faults[thrown]);
            lines = rig.backup("testblog", {.onRunner = true});
        }
        QCOMPARE(lines.size(), 8 + 2);
        QVERIFY(lines.contains("3 下载失败：" + rig.blog.articleAddress(5, rig.origin()) + "（" + reason + "）"));
        QVERIFY(lines.contains("有 1 篇文章未能备份，下次备份时会重新下载。"));
        QVERIFY(lines.contains("备份完成，但有 1 篇文章未能备份（见上面的说明）。"));
        QCOMPARE(rig.requestsTo(rig.blog.articlePath(5)), 0);
        QList<ExpectedRow> rows = rig.rows(7, 0);
        rows.removeAt(2);
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", BackupRig::stamp, rows).toUtf8());
        QVERIFY(rig.pagesAreExact(rows.mid(0, 2), 7));
        QCOMPARE(rig.stop(), rig.blog.articleAddress(4, rig.origin()));
        QCOMPARE(rig.articleFiles().size(), 7);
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
        QVERIFY(!TDownContent::Create({server.origin() + "/a", 1, 1, 1}, run));
        // Done by the time Create returns.
        QCOMPARE(run->records.finishedCount(), 1);
        QCOMPARE(log->lines(), QStringList{"1 春游"});
        QVERIFY(QFile::exists(run->layout.articleFolder() + "/1 春游.html"));
    }

    // Work shared out on the work threads is done whatever threads the system gives: every share
    // once, the ordered queue's items in order, and a throw on a thread reaches the caller.
    void sharedWorkIsDoneWhateverThreadsThereAre_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("no thread") << 0;
        QTest::newRow("one thread") << 1;
        QTest::newRow("as many as asked for") << -1;
    }
    void sharedWorkIsDoneWhateverThreadsThereAre()
    {
        QFETCH(int, threads);
        const ThreadLimitScope limit(threads);
        std::vector<std::atomic<int>> done(1000);
        ParallelFor(qsizetype(done.size()), 8, [&](qsizetype i) { ++done[size_t(i)]; });
        for (const std::atomic<int> &d : done)
            QCOMPARE(d.load(), 1);
        {
            ChapterQueue<qsizetype> queue(200, [](qsizetype k) { return k * k; });
            for (qsizetype k = 0; k < 200; ++k)
                QCOMPARE(queue.take(k), k * k);
        }
        std::atomic<int> calls{0};
        bool thrown = false;
        try {
            ParallelFor(100, 4, [&](qsizetype i) {
                ++calls;
                if (i == 50)
                    throw std::runtime_error("no room");
            });
        } catch (const std::runtime_error &e) {
            thrown = QByteArray(e.what()) == "no room";
        }
        QVERIFY(thrown);
        QVERIFY(calls.load() <= 100);
        thrown = false;
        try {
            ChapterQueue<int> queue(20, [](qsizetype k) -> int {
                if (k == 10)
                    throw std::runtime_error("no room");
                return int(k);
            });
            for (qsizetype k = 0; k < 20; ++k)
                QCOMPARE(queue.take(k), int(k));
        } catch (const std::runtime_error &e) {
            thrown = QByteArray(e.what()) == "no room";
        }
        QVERIFY(thrown);
        WaitUntilNoneRunning();
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
