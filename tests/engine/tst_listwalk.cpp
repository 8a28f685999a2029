// The walk of the list pages ends on any list a server can serve, with a line that says why: a
// list whose entries have no address, a list that goes round, a list that never ends (with a page
// count, with one that grows as it is read, without any). It asks for no page past the end the
// list shows, and for none once it has ended.
#include "BackupRig.h"
#include "ThreadPool.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

#include <thread>

using namespace quelmark;
using namespace quelmark::test;

namespace {

using Shape = SyntheticBlog::ListShape;
using Pager = SyntheticBlog::Pager;

// The list pages the server was asked for, by number, in the order asked.
QList<int> listPagesAsked(const BackupRig &rig)
{
    QList<int> pages;
    const QByteArray prefix = "/s/articlelist_1234567890_0_";
    for (const Request &r : rig.server.requests()) {
        if (r.target.startsWith(prefix))
            pages.append(r.target.mid(prefix.size()).chopped(5).toInt());
    }
    return pages;
}

}  // namespace

Q_DECLARE_METATYPE(SyntheticBlog::ListShape)
Q_DECLARE_METATYPE(SyntheticBlog::Pager)

class TestListWalk : public QObject {
    Q_OBJECT
private slots:
    // Pages of 5; the walk's ceiling is 12 pages here. "pages read" are examined in order; the
    // pages asked for are 1 to some k, k between "pages read" and "most asked" (a page asked for
    // ahead of a walk that ended before it may or may not have gone out), never past the end
    // the list shows. The last line is the run's; "why" the line before it, when the walk ended
    // where no normal list ends.
    void everyWalkEnds_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<Pager>("pager");
        QTest::addColumn<int>("shownPages");
        QTest::addColumn<int>("published");
        QTest::addColumn<int>("pagesRead");
        QTest::addColumn<int>("mostAsked");
        QTest::addColumn<int>("saved");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("stopMoves");

        const QString done = QStringLiteral("备份完成！");
        const QString noNew = QStringLiteral(
            "文章列表第 %1 页没有新的文章地址（都已在前面的列表页中读到，或没有地址），列表到此为止：ORIGIN/s/"
            "articlelist_1234567890_0_%1.html");
        const QString ceiling = QStringLiteral(
            "备份失败：文章列表读了 12 页仍没有结束，没有读完（最后一页：ORIGIN/s/articlelist_1234567890_0_12.html），"
            "下次备份时会再从上次备份的位置开始。");
        // Two full pages: the pager's count is no bound, and the 3rd page, the 2nd again, ends.
        QTest::newRow("two pages, the service's pager")
            << Shape::Published << Pager::CountAndLinks << 0 << 10 << 3 << 3 << 10 << QString() << done << true;
        QTest::newRow("two pages, the pager's links alone")
            << Shape::Published << Pager::LinksOnly << 0 << 10 << 3 << 3 << 10 << QString() << done << true;
        QTest::newRow("two pages and one short, the service's pager")
            << Shape::Published << Pager::CountAndLinks << 0 << 11 << 3 << 3 << 11 << QString() << done << true;
        QTest::newRow("entries without addresses")
            << Shape::NoAddresses << Pager::None << 0 << 0 << 1 << 1 << 0 << noNew.arg(1) << done << false;
        QTest::newRow("a list that goes round")
            << Shape::Cycle << Pager::None << 0 << 10 << 3 << 3 << 10 << noNew.arg(3) << done << true;
        QTest::newRow("a list that goes round, counted longer")
            << Shape::Cycle << Pager::CountAndLinks << 6 << 10 << 3 << 6 << 10 << noNew.arg(3) << done << true;
        // The oldest article pinned to the head of every page: page 2 begins as page 1 and is
        // still read, and so is every page after it, up to the repeat of the last.
        QTest::newRow("an article pinned to every page")
            << Shape::Pinned << Pager::None << 0 << 11 << 3 << 3 << 11 << QString() << done << true;
        QTest::newRow("an article pinned to every page, counted")
            << Shape::Pinned << Pager::CountAndLinks << 0 << 11 << 3 << 3 << 11 << QString() << done << true;
        QTest::newRow("100,000 titles without links")
            << Shape::BareTitles << Pager::None << 0 << 0 << 2 << 2 << 0 << QString()
            << QStringLiteral("备份完成，但有 1 篇文章未能备份（见上面的说明）。") << true;
        // Twelve full pages, counted: the page after the ceiling is read to see the list end.
        QTest::newRow("twelve full pages, the service's pager")
            << Shape::Published << Pager::CountAndLinks << 0 << 60 << 13 << 13 << 60 << QString() << done << true;
        // A count is no bound: pages that bring new articles are read on, up to the ceiling.
        QTest::newRow("endless, five pages counted")
            << Shape::Endless << Pager::CountAndLinks << 5 << 0 << 12 << 12 << 60 << QString() << ceiling << false;
        QTest::newRow("endless, a count that grows as it is read")
            << Shape::Endless << Pager::CountAndLinks << 0 << 0 << 12 << 12 << 60 << QString() << ceiling << false;
        QTest::newRow("endless, links to the next page alone")
            << Shape::Endless << Pager::LinksOnly << 0 << 0 << 12 << 12 << 60 << QString() << ceiling << false;
        QTest::newRow("endless, no pager")
            << Shape::Endless << Pager::None << 0 << 0 << 12 << 12 << 60 << QString() << ceiling << false;
    }
    void everyWalkEnds()
    {
        QFETCH(Shape, shape);
        QFETCH(Pager, pager);
        QFETCH(int, shownPages);
        QFETCH(int, published);
        QFETCH(int, pagesRead);
        QFETCH(int, mostAsked);
        QFETCH(int, saved);
        QFETCH(QString, why);
        QFETCH(QString, last);
        QFETCH(bool, stopMoves);

        BackupRig rig({.pageSize = 5, .shape = shape, .pager = pager, .shownPages = shownPages});
        rig.blog.publish(published);
        // On a runner thread, as the window starts it, and with a bound on the list pages read.
        ServiceSettings service = rig.service();
        service.maxListPages = 12;
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), "testblog", service,
                                            {.onRunner = true, .summary = &summary, .timeoutMs = 30'000});
        QVERIFY2(!lines.contains(notFinished), "the walk did not end");
        // Nothing is asked for once the run has ended, not even the pages read ahead.
        QList<int> asked = listPagesAsked(rig);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QCOMPARE(listPagesAsked(rig), asked);
        // A walk past a page of articles to another that came to the list's end reads pages 1, 2 …
        // (every page before the last that brought articles) once more, to see that the list did
        // not move under it: those requests aside, each page once.
        if (pagesRead > 1 && stopMoves && saved > 0) {
            QCOMPARE(asked.count(1), 2);
            for (int page = 1; asked.count(page) == 2; ++page)
                asked.removeAt(asked.lastIndexOf(page));
        }

        QCOMPARE(summary.listPagesRead, pagesRead);
        QVERIFY2(asked.size() >= pagesRead && asked.size() <= mostAsked, qPrintable(QString::number(asked.size())));
        // Each page once; every page read was asked for. Pages asked for ahead of the end are
        // abandoned as they stand, so one may have gone out while the one before it never did.
        QList<int> sorted = asked;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (int page = 1; page <= pagesRead; ++page)
            QVERIFY2(sorted.contains(page), qPrintable(QString::number(page)));
        QVERIFY(sorted.last() <= mostAsked);

        const QString origin = rig.origin();
        QCOMPARE(lines.last(), QString(last).replace("ORIGIN", origin));
        if (!why.isEmpty())
            QVERIFY2(lines.contains(QString(why).replace("ORIGIN", origin)), qPrintable(lines.join('\n')));
        // What was saved is kept and listed, whatever ended the walk.
        QCOMPARE(summary.articlesSaved, saved);
        QCOMPARE(rig.articleFiles().size(), saved);
        QCOMPARE(rig.index().count("<tr>"), saved);
        // A walk that did not see the list's end moves no stop address.
        QCOMPARE(rig.stop() != QStringLiteral("(none)"), stopMoves);
    }

    // An article pinned to the head of every page is page 1's first address, and so the stop
    // address after every run: each later run still backs up, once, what was published after it
    // (less than a page, more than a page, nothing), and asks for no other article.
    void laterRunsPassAPinnedArticle_data()
    {
        QTest::addColumn<Pager>("pager");
        QTest::newRow("the service's pager") << Pager::CountAndLinks;
        QTest::newRow("no pager") << Pager::None;
    }
    void laterRunsPassAPinnedArticle()
    {
        QFETCH(Pager, pager);
        BackupRig rig({.pageSize = 5, .shape = Shape::Pinned, .pager = pager});
        rig.blog.publish(11);
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        for (const int added : {3, 7, 0}) {
            rig.blog.publish(added);
            rig.server.clearRequests();
            const QStringList lines = rig.backup();
            QVERIFY2(lines.contains(QStringLiteral("备份完成！")), qPrintable(lines.join('\n')));
            QCOMPARE(rig.requestsTo(QStringLiteral("/s/blog_")), added);
            QCOMPARE(rig.audit(), QString());
        }
    }

    // A later run that meets the stop address on page 3 while page 4, asked for ahead, is still
    // on its way: the run ends without waiting for it, and the page is asked for no more.
    void pagesReadAheadAreAbandonedAtTheEnd()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(20);
        rig.backup();
        rig.blog.publish(10);  // pages 1 and 2 all new: pages 3 to 6 are asked for ahead
        rig.server.clearRequests();
        rig.blog.setFault([](const Request &r) -> std::optional<Reply> {
            if (r.target.endsWith("_0_4.html")) {
                Reply slow = Reply::ok("<html></html>");
                slow.silentMs = 4000;
                return slow;
            }
            return std::nullopt;
        });
        ServiceSettings service = rig.service();
        service.limits.stallTimeout = std::chrono::seconds(30);
        QElapsedTimer timer;
        timer.start();
        const QStringList lines = runBackup(rig.root.path(), "testblog", service);
        const qint64 ranMs = timer.elapsed();
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QVERIFY2(ranMs < 2500, qPrintable(QString::number(ranMs)));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        const QList<int> asked = listPagesAsked(rig);
        QVERIFY2(asked.size() <= 6 + 2, qPrintable(QString::number(asked.size())));  // pages 1, 2 again at the end
        // The fetch that was under way ends by itself; nothing is sent after the run.
        WaitUntilNoneRunning();
        QCOMPARE(listPagesAsked(rig), asked);
    }
};

QTEST_GUILESS_MAIN(TestListWalk)
#include "tst_listwalk.moc"
