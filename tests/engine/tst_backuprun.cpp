#include "ArticleName.h"
#include "BackupRig.h"
#include "BackupRun.h"
#include "LoopbackServer.h"
#include "ProfileFile.h"
#include "Seams.h"
#include "SyntheticBlog.h"
#include "TestSupport.h"
#include "ThreadPool.h"

#include <QDir>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// Part of every expected index block. The blocks are compared to the byte, so the time in them has
// to be a fixed one and cannot come from the system's clock.
const QString stamp = BackupRig::stamp;

// How the fake service answers an article page.
enum class Serving {
    Page,             // the page
    EndlessRedirect,  // a redirect to a new address, every time
    EndlessReply,     // a reply whose body never ends
};

// Keeps the order of the rows, newest article first. Log lines come in the order the workers
// finish, so a caller has to sort both lists before it compares them for equality.
QStringList titlesOf(const QList<ExpectedRow> &rows)
{
    QStringList t;
    for (const ExpectedRow &r : rows)
        t.append(r.title);
    return t;
}

}  // namespace

// Lets a Serving travel in a data column of hostileArticlePages. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Serving)

class TestBackupRun : public QObject {
    Q_OBJECT
private slots:
    void firstRunReadsEveryListPage_data()
    {
        QTest::addColumn<int>("pastLast");
        QTest::addColumn<int>("pager");
        QTest::addColumn<int>("listRequests");
        // Each walk of more than one page asks for pages 1 and 2 (every page before the last that
        // brought articles) once more at its end, to see that the list did not move under it. The service's pager counts the pages: the walk ends at the
        // last, shorter than a full page, and asks for no page past it.
        QTest::newRow("ended by the page count")
            << int(SyntheticBlog::PastLastPage::RepeatLast) << int(SyntheticBlog::Pager::CountAndLinks) << 3 + 2;
        // Without a pager, the 4th page ends the walk (it repeats the 3rd or is empty); a page is
        // asked for ahead only while the walk goes on, and the 3rd, not all new, asks for one.
        QTest::newRow("ended by a repeated page")
            << int(SyntheticBlog::PastLastPage::RepeatLast) << int(SyntheticBlog::Pager::None) << 4 + 2;
        QTest::newRow("ended by an empty page")
            << int(SyntheticBlog::PastLastPage::Empty) << int(SyntheticBlog::Pager::None) << 4 + 2;
    }
    void firstRunReadsEveryListPage()
    {
        QFETCH(int, pastLast);
        QFETCH(int, pager);
        QFETCH(int, listRequests);
        BackupRig rig(
            {.pageSize = 5, .pastLast = SyntheticBlog::PastLastPage(pastLast), .pager = SyntheticBlog::Pager(pager)});
        rig.blog.publish(12);
        const QStringList lines = rig.backup();

        const QList<ExpectedRow> rows = rig.rows(11, 0);
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rows).toUtf8());
        QVERIFY(rig.pagesAreExact(rows, 11));
        QCOMPARE(rig.articleFiles().size(), 12);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QStringList titles = lines.mid(0, 12);
        titles.sort();
        QStringList expectedTitles = titlesOf(rows);
        expectedTitles.sort();
        QCOMPARE(titles, expectedTitles);
        QCOMPARE(lines.size(), 13);
        QVERIFY(lines.contains("备份完成！"));
        QCOMPARE(rig.requestsTo("/s/articlelist_"), listRequests);
        QCOMPARE(rig.requestsTo("/s/blog_"), 12);
    }

    void laterRunsFetchOnlyWhatIsNew()
    {
        BackupRig rig;
        rig.blog.publish(7);
        rig.backup();
        const QByteArray firstBlock = rig.index();
        // From here on the counts are those of the second run alone.
        rig.server.clearRequests();

        rig.blog.publish(3);
        rig.backup();
        const QList<ExpectedRow> rows = rig.rows(9, 7);
        // The first block must still stand unchanged in front: a later run appends to the index
        // and does not rewrite it. The new articles are 7 to 9, and their rows are numbered from 1
        // again.
        QCOMPARE(rig.index(), firstBlock + expectedIndexBlock("testblog", stamp, rows).toUtf8());
        QCOMPARE(rig.requestsTo("/s/blog_"), 3);
        // Page 1 alone: the walk ends on it, so it asks for no page ahead.
        QCOMPARE(rig.requestsTo("/s/articlelist_"), 1);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        rig.server.clearRequests();

        // Nothing new: an empty table, the stop address as it was.
        const QStringList lines = rig.backup();
        QCOMPARE(lines, QStringList{"备份完成！"});
        // A run that finds nothing still leaves its dated block with an empty table, so the index
        // records that it took place.
        QVERIFY(rig.index().endsWith(expectedIndexBlock("testblog", stamp, {}).toUtf8()));
        QCOMPARE(rig.requestsTo("/s/blog_"), 0);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    void stopAddressAtTheFifthPlaceOfPageThree()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(20);
        // Page 3 shows articles 9 down to 5: the fifth is article 5.
        rig.setStop("testblog", rig.blog.articleAddress(5, rig.origin()));
        rig.backup();
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rig.rows(19, 6)).toUtf8());
        // Pages 1 to 3 examined, and pages 1 and 2 once more at the end; the 4th (the last),
        // asked for ahead with the 3rd, may have gone out before the walk ended; none past it.
        const int listRequests = rig.requestsTo("/s/articlelist_");
        QVERIFY2(listRequests >= 5 && listRequests <= 6, qPrintable(QString::number(listRequests)));
    }

    void twoUsersSideBySide()
    {
        BackupRig rig;
        rig.blog.publish(2);
        rig.backup();
        // The key is set between the runs, so the next run has another user's entry to preserve
        // while it works with the same settings.
        rig.setStop("other", "http://keep/me");
        rig.backup("nobody");  // a second user, whose home page is not there
        QCOMPARE(rig.stop("other"), QStringLiteral("http://keep/me"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        // "(none)" is what the rig gives for a user without an entry. A run that failed at the
        // home page must not create one, not even an empty one.
        QCOMPARE(rig.stop("nobody"), QStringLiteral("(none)"));
    }

    void workersFinishingInAnyOrderGiveAscendingRows()
    {
        // The newer an article, the longer its page takes: the walk starts the newest first, so
        // its worker finishes last.
        BackupRig rig({.pageSize = 10});
        rig.blog.publish(10);
        // Article k is held back for 40 times k milliseconds: the oldest not at all, the newest
        // 360.
        rig.tamper = [&](const Request &r, Reply &reply) {
            for (int k = 0; k < 10; ++k) {
                if (r.target == rig.blog.articlePath(k).toLatin1())
                    reply.delayMs = 40 * k;
            }
        };
        const QStringList lines = rig.backup();
        const QList<ExpectedRow> rows = rig.rows(9, 0);
        // The workers' lines come in the order they finished: not the order of the rows.
        QCOMPARE(lines.size(), 11);
        QStringList finished = lines.mid(0, 10);
        QVERIFY2(finished != titlesOf(rows), qPrintable(finished.join('\n')));
        // Just the two ends are compared, as they are 360 ms apart. Neighbours are only 40 ms
        // apart and may swap places on a busy machine.
        QVERIFY(finished.indexOf(rows.first().title) > finished.indexOf(rows.last().title));
        // Rows are put in order by their number, not by when their worker finished, so the delays
        // leave no trace in the index.
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rows).toUtf8());
    }

    void failedListPageKeepsTheStopAddress()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(12);
        // This address belongs to no article of the blog, so the walk cannot end at it and has to
        // go on to page 2, where the fault waits.
        rig.setStop("testblog", "http://old/stop");
        // Only the second list page fails. An empty optional lets the blog give its usual answer
        // to the other requests.
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (r.target.endsWith("_0_2.html"))
                return Reply::status_(500, "Internal Server Error", "busy");
            return std::nullopt;
        });
        const QStringList lines = rig.backup();
        QVERIFY(lines.contains("文章列表下载失败：" + rig.origin()
                               + "/s/articlelist_1234567890_0_2.html（HTTP 状态码 500）"));
        // The run did not see the whole list: it says so, and keeps the stop address.
        QCOMPARE(lines.last(), QStringLiteral("备份失败：文章列表没有读完，下次备份时会再从上次备份的位置开始。"));
        QVERIFY(!lines.contains("备份完成！"));
        QCOMPARE(rig.stop(), QStringLiteral("http://old/stop"));
        QCOMPARE(rig.articleFiles().size(), 5);
        // What was read before the failure is kept: page 1 holds articles 11 to 7, and they get
        // their files and their rows although the run as a whole failed.
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rig.rows(11, 7)).toUtf8());

        rig.blog.setFault({});
        rig.server.clearRequests();
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        // Page 1's articles are in the backup: only the rest is fetched, each once.
        QCOMPARE(rig.requestsTo("/s/blog_"), 7);
        QCOMPARE(rig.articleFiles().size(), 12);
        // The second run walks past the five saved articles without giving them rows, so its block
        // starts with article 6 as number 1.
        QVERIFY(rig.index().endsWith(expectedIndexBlock("testblog", stamp, rig.rows(6, 0)).toUtf8()));
    }

    // Articles that fail are fetched again by the next run, and those alone: the oldest failure
    // sets where that run stops, and it numbers them in list order.
    void failedArticlesAreFetchedAgainNextTime_data()
    {
        QTest::addColumn<QList<int>>("failing");  // articles, in the walk's order
        QTest::addColumn<QList<int>>("numbers");  // their places in the walk
        QTest::addColumn<int>("stop");            // the article the next run stops at
        // With ten articles, article k stands at place 10 - k, so article 6 is number 4. The next
        // run has to reach it again and therefore must stop one older, at 5.
        QTest::newRow("one") << QList<int>{6} << QList<int>{4} << 5;
        // The older failure decides: stopping at 6 would bring back article 7 but lose 3 for good,
        // so the stop is 2.
        QTest::newRow("two, on different list pages") << QList<int>{7, 3} << QList<int>{3, 7} << 2;
    }
    void failedArticlesAreFetchedAgainNextTime()
    {
        QFETCH(QList<int>, failing);
        QFETCH(QList<int>, numbers);
        QFETCH(int, stop);
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(10);
        QStringList paths;
        for (const int k : failing)
            paths.append(rig.blog.articlePath(k));
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (paths.contains(QString::fromLatin1(r.target)))
                return Reply::status_(500, "Internal Server Error", "busy");
            return std::nullopt;
        });
        const QStringList lines = rig.backup();
        QList<ExpectedRow> rows = rig.rows(9, 0);
        // Goes backwards because each removal shifts the rows behind it. For places 3 and 7, index
        // 6 goes first and then index 2; the other way round, the second removal would hit the row
        // of number 8.
        for (qsizetype i = failing.size() - 1; i >= 0; --i) {
            QVERIFY(lines.contains(QString::number(numbers[i]) + " 下载失败：" + rig.origin() + paths[i]
                                   + "（HTTP 状态码 500）"));
            rows.removeAt(numbers[i] - 1);
        }
        QVERIFY(lines.contains(u"有 %1 篇文章未能备份，下次备份时会重新下载。"_s.arg(failing.size())));
        // The rows that remain keep the numbers they got in the walk, so the index shows gaps
        // where articles failed instead of closing up.
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rows).toUtf8());
        QCOMPARE(rig.stop(), rig.blog.articleAddress(stop, rig.origin()));

        rig.blog.setFault({});
        rig.server.clearRequests();
        rig.backup();
        // Only the failed articles are fetched again; the newer ones it walks past are in the backup.
        QCOMPARE(rig.requestsTo("/s/blog_"), failing.size());
        QList<ExpectedRow> again;
        // The retried articles get new numbers, 1 upwards in list order: articles 7 and 3, once
        // numbers 3 and 7, become 1 and 2. Their pages carry the new numbers too.
        for (int n = 1; n <= failing.size(); ++n) {
            again.append(rig.row(failing[n - 1], n));
            QVERIFY(rig.pagesAreExact({again.last()}, failing[n - 1]));
        }
        QVERIFY(rig.index().endsWith(expectedIndexBlock("testblog", stamp, again).toUtf8()));
        // Eight files from the first run and the retried ones make ten; a page saved twice under a
        // second name would show here.
        QCOMPARE(rig.articleFiles().size(), 10);
        QCOMPARE(rig.audit(), QString());
        // With no failure left, the stop address may at last move up to the newest article.
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    void runThatCannotWriteItsIndexSaysSo()
    {
        BackupRig rig;
        rig.blog.publish(2);
        // Opening a folder for writing fails for any user, root included, so the error does not
        // depend on permissions.
        QVERIFY(QDir().mkpath(rig.userFolder() + "/testblog.html"));  // a folder where the index goes
        rig.setStop("testblog", "http://old/stop");
        const QStringList lines = rig.backup();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0], "备份失败：无法打开索引页 " + rig.userFolder() + "/testblog.html（Is a directory）");
        QCOMPARE(rig.stop(), QStringLiteral("http://old/stop"));
        // The index is opened before the service is asked for anything. If that order changed,
        // articles could be fetched that no index would ever list.
        QCOMPARE(rig.server.requestCount(), 0);
    }

    void unreachableHomePageEndsTheRunAndKeepsTheStop()
    {
        BackupRig rig;
        rig.setStop("testblog", "http://old/stop");
        // Every request gets this answer, so a list or article request would be counted as well;
        // the count of 1 below also shows that the home page is not tried again.
        rig.blog.setFault([](const Request &) { return std::optional<Reply>(Reply::status_(503, "Unavailable")); });
        const QStringList lines = rig.backup();
        // No list request is made without a list address.
        QCOMPARE(lines, QStringList{"备份失败：博客首页下载失败：" + rig.origin() + "/testblog（HTTP 状态码 503）"});
        QCOMPARE(rig.server.requestCount(), 1);
        // The index was opened before the home page was asked for, so even this run leaves a
        // block, with an empty table.
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, {}).toUtf8());
        QCOMPARE(rig.stop(), QStringLiteral("http://old/stop"));
    }

    void laterMarkupLosesNothing()
    {
        BackupRig rig({.pageSize = 3, .laterMarkup = true});
        rig.blog.publish(7);
        rig.backup();
        const QList<ExpectedRow> rows = rig.rows(6, 0);
        // Checks the expectation itself. If the expected address and the one in the index both
        // lacked their scheme, the comparison below would pass and prove nothing.
        QVERIFY(rows[0].webURL.startsWith("http://127.0.0.1:"));
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rows).toUtf8());
        QVERIFY(rig.pagesAreExact(rows, 6));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // "The run finished" is the run's last event, whatever happens: every worker's line and
    // progress come before it, and the user's folder stays locked until then, also when the run
    // is cut short by a throw after its first workers started (here: the front end's progress
    // display throws on the first list page) and when a worker fails.
    void runFinishedIsTheLastEvent_data()
    {
        QTest::addColumn<bool>("walkThrows");
        QTest::addColumn<int>("failingWorker");
        QTest::newRow("a whole run") << false << 0;
        QTest::newRow("a worker that fails") << false << 2;
        QTest::newRow("a throw in the walk after its workers started") << true << 0;
    }
    void runFinishedIsTheLastEvent()
    {
        QFETCH(bool, walkThrows);
        QFETCH(int, failingWorker);
        BackupRig rig({.pageSize = 5, .delayMs = 100});
        rig.blog.publish(5);
        struct Events : RunObserver {
            QString lockFile;
            bool walkThrows = false;
            std::mutex mutex;
            std::condition_variable changed;
            QStringList events;
            bool unlockedEarly = false;
            void note(const QString &event)
            {
                // While workers still speak, the run's lock is held: another may not take it.
                QLockFile probe(lockFile);
                const bool free = probe.tryLock(0);
                std::lock_guard lock(mutex);
                events.append(event);
                unlockedEarly |= free && !event.startsWith("finished");
            }
            void addLogLine(const QString &line) override { note("line " + line); }
            void listPageRead(int page, int) override
            {
                if (walkThrows && page == 1)
                    throw std::runtime_error("display failed");
            }
            void articleFinished(int done, int started, bool) override
            {
                note(QStringLiteral("progress %1/%2").arg(done).arg(started));
            }
            void runFinished(const RunSummary &summary) override
            {
                note("finished " + FinalLogLine(summary));
                changed.notify_all();
            }
        };
        auto events = std::make_shared<Events>();
        events->lockFile = rig.userFolder() + "/.quelmark.lock";
        events->walkThrows = walkThrows;
        std::optional<WorkerFaultScope> seam;
        static int failing;
        failing = failingWorker;
        if (failingWorker > 0)
            seam.emplace([](qint32 id) {
                if (id == failing)
                    throw std::runtime_error("worker failed");
            });
        const auto run
            = PrepareRun(rig.root.path(), "testblog", rig.service(), events, {&BackupRig::clock, BackupRig::locale()});
        QVERIFY(run);
        QVERIFY(StartBackup(*run));
        {
            std::unique_lock lock(events->mutex);
            QVERIFY(events->changed.wait_for(lock, std::chrono::seconds(60), [&] {
                return !events->events.isEmpty() && events->events.last().startsWith("finished");
            }));
        }
        WaitUntilNoneRunning();
        std::lock_guard lock(events->mutex);
        const QStringList &seen = events->events;
        QCOMPARE(seen.filter(QRegularExpression("^finished")).size(), 1);
        QVERIFY2(seen.last().startsWith("finished"), qPrintable(seen.join('\n')));
        QCOMPARE(seen.filter(QRegularExpression("^progress \\d/\\d$")).size(), 5);
        QCOMPARE(seen.filter(QRegularExpression("^line ")).size(), failingWorker > 0 ? 6 : 5);
        QVERIFY2(!events->unlockedEarly, qPrintable(seen.join('\n')));
        if (walkThrows)
            QCOMPARE(seen.last(), QStringLiteral("finished 备份失败：工作因异常中止（display failed）"));
        else
            QVERIFY2(seen.last()
                         == QString::fromUtf8(failingWorker > 0
                                                  ? "finished 备份完成，但有 1 篇文章未能备份（见上面的说明）。"
                                                  : "finished 备份完成！"),
                     qPrintable(seen.last()));
    }

    // The system gives one thread, and the runner has it: the workers, which no thread will
    // take while the runner waits for them, run on the runner itself.
    void runnerWithTheOnlyThread()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(7);
        // With no idle time, threads left over from earlier tests end at once. The wait for a
        // count of 0 has to come before the limit is set: a leftover thread could otherwise take
        // the workers, and the runner would never have to run them itself.
        const IdleTimeScope idle(0);
        QTRY_COMPARE_WITH_TIMEOUT(SystemThreads(), 0, 10'000);
        const ThreadLimitScope limit(1);
        // Should the runner wait for workers that nobody takes, the run would never end; the time
        // limit turns that into a failed test.
        const QStringList lines = rig.backup("testblog", {.onRunner = true, .timeoutMs = 20'000});
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rig.rows(6, 0)).toUtf8());
        QVERIFY(rig.pagesAreExact(rig.rows(6, 0), 6));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // The system gives only a few threads: every article is still saved and counted.
    void refusedThreadsUnderLoad()
    {
        BackupRig rig({.pageSize = 50});
        rig.blog.publish(2000);
        // The lambda is called on the spot, so the thread limit is lifted as soon as the run is
        // over and does not weigh on the checks.
        const QStringList lines = [&] {
            const ThreadLimitScope limit(6);
            return rig.backup();
        }();
        // One line for each of the 2000 articles and one closing line: an article whose thread was
        // refused may be neither dropped nor reported twice.
        QCOMPARE(lines.size(), 2001);
        QCOMPARE(lines.count("备份完成！"), 1);
        QCOMPARE(rig.articleFiles().size(), 2000);
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rig.rows(1999, 0)).toUtf8());
    }

    // A list page that names 100,000 articles: the run ends, every one is counted, and the
    // threads stay within their bound.
    void listPageWithAHundredThousandArticles()
    {
        // Filled in only when the server has its port, yet the handler reads it by reference, so
        // it must be set before the first request. It is declared before the server, as list is,
        // and so outlives the handler.
        QString origin;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const int count = 20'000;  // the same paths, within the sanitizers' time
#else
        const int count = 100'000;
#endif
        QByteArray list = "<html><body>";
        LoopbackServer server([&](const Request &r) {
            if (r.target == "/testblog")
                return Reply::ok(("<a href=\"" + origin + "/testblog\" class=\"on\">首页</a><a href=\"" + origin
                                  + "/s/list_1.html\">博文目录</a>")
                                     .toUtf8());
            if (r.target == "/s/list_1.html")
                return Reply::ok(list);
            // The article addresses end here too. Each of them fails at once, and the test is
            // about the number of workers, not about saving pages.
            return Reply::status_(404, "Not Found");
        });
        origin = server.origin();
        for (int i = 0; i < count; ++i)
            list += "<span class=\"atc_title\"><a href=\"" + origin.toLatin1() + "/s/blog_" + QByteArray::number(i)
                + ".html\">t</a></span>\n";
        list += "</body></html>";
        QTemporaryDir root;
        ServiceSettings service;
        service.baseAddress = origin + "/";
        RunSummary summary;
        // The time limit is there to catch a run that never ends, not to measure speed.
        const QStringList lines
            = runBackup(root.path(), "testblog", service, {.summary = &summary, .timeoutMs = 120'000});
        // A lower bound: besides a line for each article and the closing one, there is at least
        // the line about the failures.
        QVERIFY(lines.size() >= count + 1);
        QCOMPARE(summary.articlesStarted, count);
        QCOMPARE(summary.articlesFailed, count);
        // Far below one thread for each article, so waiting articles have to queue for threads
        // instead of getting their own.
        QVERIFY(PeakSystemThreads() <= 100);
        QVERIFY(lines.contains(QStringLiteral("有 %1 篇文章未能备份，下次备份时会重新下载。").arg(count)));
    }

    // Hostile article pages: each ends in a clear log line, and nothing but whole pages on disk.
    void hostileArticlePages_data()
    {
        QTest::addColumn<QByteArray>("title");  // bytes of the page title, up to its underscore
        QTest::addColumn<Serving>("serving");
        QTest::addColumn<QString>("line");  // the start of the article's log line
        QTest::newRow("huge title") << QByteArray("长").repeated(100'000) << Serving::Page << "1 长长长";
        QTest::newRow("control characters") << QByteArray("a\x01"
                                                          "b\tc\x7f")
                                            << Serving::Page
                                            << "1 a\x01"
                                               "b\tc\x7f";
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << Serving::Page << QStringLiteral("1 a") + QChar(0) + "b";
        QTest::newRow("invalid UTF-8") << QByteArray("caf\xE9\xFF") << Serving::Page << "1 caf\uFFFD\uFFFD";
        QTest::newRow("endless redirect") << QByteArray() << Serving::EndlessRedirect << "1 下载失败：";
        // Cut at the body bound, the page holds all its markers: it is saved, as what arrived.
        QTest::newRow("reply that never ends") << QByteArray("t") << Serving::EndlessReply << "1 t";
    }
    void hostileArticlePages()
    {
        QFETCH(QByteArray, title);
        QFETCH(Serving, serving);
        QFETCH(QString, line);
        QString origin;
        const QByteArray article = fixture("article.html").toUtf8().replace("<title>春游_", "<title>" + title + "_");
        LoopbackServer server([&](const Request &r) {
            const QString b = origin + "/";
            if (r.target == "/taqing")
                return Reply::ok(fixture("home.html", b, "taqing").toUtf8());
            if (r.target.contains("articlelist"))
                return Reply::ok(r.target.endsWith("_1.html")
                                     ? fixture("list.html", b).section("<div class=\"articleCell", 0, 1).toUtf8()
                                         + "</div></body></html>"
                                     : QByteArray("<html></html>"));
            if (serving == Serving::EndlessRedirect)
                return Reply::redirect(302, r.target + "x");
            Reply reply = Reply::ok(article);
            reply.endless = serving == Serving::EndlessReply;
            return reply;
        });
        origin = server.origin();
        QTemporaryDir root;
        ServiceSettings service;
        service.baseAddress = origin + "/";
        service.limits.maxBodyBytes = 4 << 20;
        const QStringList lines = runBackup(root.path(), "taqing", service);
        QVERIFY2(lines.size() >= 2 && lines[0].startsWith(line), qPrintable(lines.value(0).left(80)));
        QVERIFY(lines.contains(QString::fromUtf8(
            serving == Serving::EndlessRedirect ? "备份完成，但有 1 篇文章未能备份（见上面的说明）。" : "备份完成！")));
        const QStringList files = QDir(root.filePath("taqing/html")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), serving == Serving::EndlessRedirect ? 0 : 1);
        for (const QString &f : files) {
            QVERIFY(readBytes(root.filePath("taqing/html/" + f)).endsWith("\r\n</body>\r\n</html>"));
            QVERIFY((f).toUtf8().size() <= 255);
        }
    }

    void backupRootOfPortableAndInstalledCopies()
    {
        QTemporaryDir portable;
        QCOMPARE(DefaultBackupRoot(portable.path()), portable.path());
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        QCOMPARE(DefaultBackupRoot("/usr/bin"), data.path() + "/quelmark");
        // A build folder's program: its backups would go with "rm -rf build".
        QVERIFY(QDir().mkpath(portable.filePath("build/src/cli")));
        writeBytes(portable.filePath("build/CMakeCache.txt"), "# made by cmake\n");
        QCOMPARE(DefaultBackupRoot(portable.filePath("build/src/cli")), data.path() + "/quelmark");
        QCOMPARE(DefaultBackupRoot(portable.filePath("build")), data.path() + "/quelmark");
        QCOMPARE(DefaultBackupRoot(portable.path()), portable.path());
        qunsetenv("XDG_DATA_HOME");
        QVERIFY(QDir(data.path() + "/quelmark").exists());
    }

    void namesSafeInPaths_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("folder");
        // The slash would make two folders of one user, so it becomes an underscore.
        QTest::newRow("u/number") << "u/1234567890"
                                  << "u_1234567890";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b";
        QTest::newRow("dot dot slash") << "../x"
                                       << ".._x";
        // Has no separator to replace and would name the parent folder as it stands, so it is
        // refused; an empty folder column means just that.
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("control character") << "a\tb"
                                           << "";
        QTest::newRow("too long") << QString(300, 'x') << "";
    }
    void namesSafeInPaths()
    {
        QFETCH(QString, user);
        QFETCH(QString, folder);
        QTemporaryDir root;
        const Result<BackupLayout> layout = LayoutFor(root.path(), user);
        if (folder.isEmpty()) {
            QVERIFY(!layout);
            QVERIFY(!layout.error().isEmpty());
            return;
        }
        QCOMPARE(layout->userFolder(), root.path() + "/" + folder);
        QCOMPARE(layout->indexPage(), root.path() + "/" + folder + "/" + folder + ".html");
        // Only the folder gets the changed name. The real one is kept, as blogAtUNumberBacksUp
        // needs it for the home page and the stop address.
        QCOMPARE(layout->userName, user);
    }

    // What is typed or pasted into the name box: a name, or a blog's address on the service's
    // host (the real one, or the base address in use); an empty "taken" means refused.
    void namesFromPastedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a name") << "taqing"
                                << "taqing"
                                << "";
        QTest::newRow("u/number") << "u/1234567890"
                                  << "u/1234567890"
                                  << "";
        QTest::newRow("a name, spaces round it") << "  taqing \t"
                                                 << "taqing"
                                                 << "";
        QTest::newRow("percent-encoded") << "%E5%A1%94%E9%9D%92"
                                         << "%E5%A1%94%E9%9D%92"
                                         << "";
        QTest::newRow("http address") << "http://blog.sina.com.cn/u/123"
                                      << "u/123"
                                      << "";
        QTest::newRow("https address") << "https://blog.sina.com.cn/u/123"
                                       << "u/123"
                                       << "";
        QTest::newRow("scheme and host in capitals") << "HTTP://Blog.Sina.com.cn/taqing"
                                                     << "taqing"
                                                     << "";
        QTest::newRow("no scheme") << "blog.sina.com.cn/taqing"
                                   << "taqing"
                                   << "";
        QTest::newRow("trailing slash") << "http://blog.sina.com.cn/u/123/"
                                        << "u/123"
                                        << "";
        QTest::newRow("query") << "http://blog.sina.com.cn/taqing?from=search&x=1"
                               << "taqing"
                               << "";
        QTest::newRow("fragment") << "blog.sina.com.cn/taqing/#top"
                                  << "taqing"
                                  << "";
        QTest::newRow("name with a trailing slash") << "taqing/"
                                                    << "taqing"
                                                    << "";
        QTest::newRow("the base address in use") << "http://127.0.0.1:8089/testblog"
                                                 << "testblog"
                                                 << "";
        QTest::newRow("another host")
            << "http://example.com/taqing"
            << ""
            << "“http://example.com/taqing”不是新浪博客的地址，请输入博客的用户名或它的博客地址。";
        QTest::newRow("the base host on another port")
            << "http://127.0.0.1:8090/taqing"
            << ""
            << "“http://127.0.0.1:8090/taqing”不是新浪博客的地址，请输入博客的用户名或它的博客地址。";
        QTest::newRow("the host alone")
            << "http://blog.sina.com.cn/"
            << ""
            << "“http://blog.sina.com.cn/”中没有用户名：请输入博客地址中 blog.sina.com.cn/ 后面的部分。";
        QTest::newRow("blank") << " \t "
                               << ""
                               << "用户名是空的：请输入博客地址中 blog.sina.com.cn/ 后面的部分。";
        QTest::newRow("a space") << "my blog"
                                 << ""
                                 << "用户名“my blog”中有空格，博客的用户名里不会有它，没有备份。";
        QTest::newRow("an ideographic space")
            << u"my\u3000blog"_s << "" << u"用户名“my\u3000blog”中有空格，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a space in an address") << "blog.sina.com.cn/my blog"
                                               << ""
                                               << "用户名“my blog”中有空格，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a quote") << "ta\"qing"
                                 << ""
                                 << "用户名“ta\"qing”中有“\"”，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a control character")
            << u"a\x01z"_s << "" << u"用户名“a\x01z”中有“\x01”，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("the host alone, no slash")
            << "http://blog.sina.com.cn"
            << ""
            << "“http://blog.sina.com.cn”中没有用户名：请输入博客地址中 blog.sina.com.cn/ 后面的部分。";
        QTest::newRow("u/ without its number")
            << "blog.sina.com.cn/u/"
            << ""
            << "“blog.sina.com.cn/u/”中没有用户名：请输入博客地址中 blog.sina.com.cn/ 后面的部分。";
        QTest::newRow("u/ typed alone") << "u/"
                                        << ""
                                        << "“u/”中没有用户名：请输入博客地址中 blog.sina.com.cn/ 后面的部分。";
        QTest::newRow("an article's address")
            << "http://blog.sina.com.cn/s/blog_123.html"
            << ""
            << "“http://blog.sina.com.cn/s/"
               "blog_123.html”是博客里的一页，不是博客的首页地址：请输入首页的地址（blog.sina.com.cn/"
               "用户名）或用户名。";
        QTest::newRow("a page below a blog")
            << "blog.sina.com.cn/u/123/profile"
            << ""
            << "“blog.sina.com.cn/u/123/profile”是博客里的一页，不是博客的首页地址：请输入首页的地址（blog.sina.com.cn/"
               "用户名）或用户名。";
        QTest::newRow("a protocol-relative address") << "//blog.sina.com.cn/taqing"
                                                     << "taqing"
                                                     << "";
        QTest::newRow("the service's name before another host")
            << "http://blog.sina.com.cn.evil.example/x"
            << ""
            << "“http://blog.sina.com.cn.evil.example/x”不是新浪博客的地址，请输入博客的用户名或它的博客地址。";
        QTest::newRow("the service's name as user info")
            << "http://blog.sina.com.cn@evil.example/x"
            << ""
            << "“http://blog.sina.com.cn@evil.example/x”不是新浪博客的地址，请输入博客的用户名或它的博客地址。";
        QTest::newRow("a mistyped scheme")
            << "http:/blog.sina.com.cn/taqing"
            << ""
            << "用户名“http:/blog.sina.com.cn/taqing”中有“:”，博客的用户名里不会有它，没有备份。";
        QTest::newRow("the service's host with a port")
            << "blog.sina.com.cn:80/taqing"
            << ""
            << "用户名“blog.sina.com.cn:80/taqing”中有“:”，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a parent piece") << "../x"
                                        << ""
                                        << "用户名“../x”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a parent piece in an address")
            << "blog.sina.com.cn/u/../x"
            << ""
            << "用户名“u/../x”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a percent-encoded parent")
            << "%2e%2e"
            << ""
            << "用户名“%2e%2e”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a percent-encoded parent piece")
            << "u/%2E%2e%2fx"
            << ""
            << "用户名“u/%2E%2e%2fx”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a right-to-left mark") << u"taqing\u200F"_s << ""
                                              << "用户名中有看不见的字符 U+200F，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a right-to-left override")
            << u"gniqat\u202Eabc"_s << ""
            << "用户名中有看不见的字符 U+202E，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a C1 control") << u"ta\u0090qing"_s << ""
                                      << "用户名中有看不见的字符 U+0090，博客的用户名里不会有它，没有备份。";
        QTest::newRow("a zero-width space") << u"ta\u200Bqing"_s << ""
                                            << "用户名中有看不见的字符 U+200B，博客的用户名里不会有它，没有备份。";
        QTest::newRow("another host's address without its scheme")
            << "blog.sina.com.cn.evil.example/x"
            << ""
            << "用户名“blog.sina.com.cn.evil.example/x”中有“/”：博客的用户名是一个词，或 u/ 加上博客的号码。";
        QTest::newRow("a typed name of two pieces")
            << "my/blog"
            << ""
            << "用户名“my/blog”中有“/”：博客的用户名是一个词，或 u/ 加上博客的号码。";
        QTest::newRow("u/ and a number, typed") << "U/123"
                                                << "U/123"
                                                << "";
        QTest::newRow("a name with dots") << "my.blog"
                                          << "my.blog"
                                          << "";
        // In Chinese, typed or pasted: the form a request sends and a browser's address bar copies.
        QTest::newRow("Chinese, typed") << u"塔晴"_s << "%E5%A1%94%E6%99%B4"
                                        << "";
        QTest::newRow("Chinese, in a pasted address") << u"http://blog.sina.com.cn/塔晴/"_s << "%E5%A1%94%E6%99%B4"
                                                      << "";
        QTest::newRow("Chinese, half encoded") << u"%E5%A1%94晴"_s << "%E5%A1%94%E6%99%B4"
                                               << "";
    }
    void namesFromPastedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, taken);
        QFETCH(QString, refusal);
        const Result<QString> name = UserNameFromText(text, "http://127.0.0.1:8089/");
        if (taken.isEmpty()) {
            QVERIFY(!name);
            QCOMPARE(name.error(), refusal);
        } else {
            QVERIFY2(name, qPrintable(name.error()));
            QCOMPARE(*name, taken);
        }
    }

    void blogAtUNumberBacksUp()
    {
        BackupRig rig({.userName = "u/1234567890"});
        rig.blog.publish(2);
        rig.backup("u/1234567890");
        // The two forms of the name meet here: the folder and the index file use the underscore,
        // while the block's heading and the stop address keep the name with its slash.
        QCOMPARE(rig.index("u_1234567890"), expectedIndexBlock("u/1234567890", stamp, rig.rows(1, 0)).toUtf8());
        QCOMPARE(rig.stop("u/1234567890"), rig.blog.newestAddress(rig.origin()));
    }
};

// No widgets are needed: the runs report to observers and log lines, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestBackupRun)
#include "tst_backuprun.moc"
