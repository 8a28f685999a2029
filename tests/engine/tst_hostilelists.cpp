// A backup converges whatever list the service serves: a pager that counts too few pages, a list
// that changes while it is walked (articles deleted from page 1, published, an old one back on
// it), a page out of date, a run killed. Every article that stays on the list is in the backup,
// once, after at most two runs; a run that knows it may have passed over articles says so and
// fails. Every so often a run reads the whole list, at the cost of its list pages alone.
#include "BackupRig.h"
#include "ProfileFile.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <csignal>

using namespace quelmark;
using namespace quelmark::test;

namespace {

enum class Hostility {
    None,
    DeletedFromHeadMidWalk,   // three articles of page 1 deleted while the walk is at page 4
    DeletedFromPage2MidWalk,  // three articles of page 2 deleted right after page 2 is served
    PublishedMidWalk,         // three articles published while the walk is at page 4
    BackOnHeadMidWalk,        // an old article of page 1 back on the list while the walk is at page 4
    StalePage2,               // page 2 as it was before ten articles were published: today's page 3
    StalePage1,               // page 1 as it was before ten articles were published: today's page 2
    Killed,                   // the run killed as it asks for page 4
};

constexpr int pageSize = 10;

// Whether request asks for list page n or a later one.
bool asksForPageFrom(const Request &r, int n)
{
    const QByteArray prefix = "/s/articlelist_1234567890_0_";
    return r.target.startsWith(prefix) && r.target.mid(prefix.size()).chopped(5).toInt() >= n;
}

int listRequests(const BackupRig &rig) { return rig.requestsTo(QStringLiteral("/s/articlelist_")); }

const QString doubtLine = QStringLiteral("备份失败：文章列表前后不一致（");

}  // namespace

Q_DECLARE_METATYPE(Hostility)

class TestHostileLists : public QObject {
    Q_OBJECT
private slots:
    // Pages of 10. "before": articles a clean run backed up first; "published": articles on the
    // list when the hostile run starts; "shown": what its pager counts (0: the pages there are);
    // "knows": the hostile run says it may have passed over articles and fails.
    void everyArticleAfterTwoRuns_data()
    {
        QTest::addColumn<Hostility>("hostility");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("published");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("knows");
        QTest::newRow("共3页 for 6 pages") << Hostility::None << 0 << 60 << 3 << false;
        QTest::newRow("共1页 for 6 pages") << Hostility::None << 0 << 60 << 1 << false;
        QTest::newRow("共5页 for 6 pages") << Hostility::None << 0 << 60 << 5 << false;
        QTest::newRow("a stale 共1页 on a later run, 120 new") << Hostility::None << 60 << 180 << 1 << false;
        QTest::newRow("three deleted from page 1 mid-walk")
            << Hostility::DeletedFromHeadMidWalk << 0 << 60 << 0 << true;
        QTest::newRow("three deleted from page 1 mid-walk, a later run")
            << Hostility::DeletedFromHeadMidWalk << 60 << 100 << 0 << true;
        // Page 1 read again is as it was: page 2, read again, is not.
        QTest::newRow("three deleted from page 2 mid-walk")
            << Hostility::DeletedFromPage2MidWalk << 0 << 60 << 0 << true;
        QTest::newRow("three deleted from page 2 mid-walk, a later run")
            << Hostility::DeletedFromPage2MidWalk << 60 << 100 << 0 << true;
        // Pages are read ahead: one served before the publication and the one above it after it
        // leave the articles between them on neither, so a list that moved down is doubted too.
        QTest::newRow("three published mid-walk") << Hostility::PublishedMidWalk << 0 << 57 << 0 << true;
        QTest::newRow("three published mid-walk, one page more") << Hostility::PublishedMidWalk << 0 << 60 << 0 << true;
        QTest::newRow("an old article back on page 1 mid-walk") << Hostility::BackOnHeadMidWalk << 0 << 60 << 0 << true;
        QTest::newRow("a stale page 2") << Hostility::StalePage2 << 0 << 60 << 0 << true;
        QTest::newRow("a stale page 1") << Hostility::StalePage1 << 0 << 60 << 0 << true;
        QTest::newRow("a stale page 2 on a later run") << Hostility::StalePage2 << 30 << 60 << 0 << true;
        QTest::newRow("killed at page 4") << Hostility::Killed << 0 << 60 << 0 << true;
        QTest::newRow("killed at page 4, a later run") << Hostility::Killed << 20 << 80 << 0 << true;
    }
    void everyArticleAfterTwoRuns()
    {
        QFETCH(Hostility, hostility);
        QFETCH(int, before);
        QFETCH(int, published);
        QFETCH(int, shown);
        QFETCH(bool, knows);

        BackupRig rig({.pageSize = pageSize});
        const int back = published - 3;  // the article that comes back, the third on page 1
        if (before > 0) {
            rig.blog.publish(before);
            QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
            QCOMPARE(rig.audit(), QString());
        }
        rig.blog.publish(published - before);
        rig.blog.setShownPages(shown);
        if (hostility == Hostility::BackOnHeadMidWalk)
            rig.blog.unpublish(back);

        std::atomic<bool> struck{false};
        std::atomic<qint64> child{0};
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            switch (hostility) {
            case Hostility::None:
                break;
            case Hostility::DeletedFromHeadMidWalk:
                if (asksForPageFrom(r, 4) && !struck.exchange(true)) {
                    for (int k = published - 2; k >= published - 4; --k)
                        rig.blog.unpublish(k);
                }
                break;
            case Hostility::DeletedFromPage2MidWalk:
                // Page 2 as it was; the pages after it served after it (read ahead, some may
                // come before: then nothing slid past, but page 2 is no longer what was read).
                if (r.target == rig.blog.listPath(2).toLatin1() && !struck.exchange(true)) {
                    const Reply page2 = rig.blog.handle(r, rig.origin());
                    for (int k = published - 12; k >= published - 14; --k)
                        rig.blog.unpublish(k);
                    return page2;
                }
                break;
            case Hostility::PublishedMidWalk:
                if (asksForPageFrom(r, 4) && !struck.exchange(true))
                    rig.blog.publish(3);
                break;
            case Hostility::BackOnHeadMidWalk:
                if (asksForPageFrom(r, 4) && !struck.exchange(true))
                    rig.blog.republish(back);
                break;
            case Hostility::StalePage2:
            case Hostility::StalePage1: {
                const int stale = hostility == Hostility::StalePage1 ? 1 : 2;
                if (r.target == rig.blog.listPath(stale).toLatin1()) {
                    struck = true;
                    Request older = r;
                    older.target = rig.blog.listPath(stale + 1).toLatin1();
                    return rig.blog.handle(older, rig.origin());
                }
                break;
            }
            case Hostility::Killed:
                if (asksForPageFrom(r, 4) && !struck.exchange(true))
                    ::kill(pid_t(child.load()), SIGKILL);
                break;
            }
            return std::nullopt;
        });

        if (hostility == Hostility::Killed) {
            QProcess run;
            run.start(QStringLiteral(QUELMARK_BACKUP_CHILD),
                      {rig.root.path(), QStringLiteral("testblog"), rig.origin()});
            QVERIFY(run.waitForStarted());
            child = run.processId();
            QVERIFY(run.waitForFinished(60'000));
            QCOMPARE(run.exitStatus(), QProcess::CrashExit);
            // What it had sent before it died may still reach the server.
            QTest::qWait(300);
        } else {
            RunSummary summary;
            const QStringList lines = rig.backup(QStringLiteral("testblog"), {.summary = &summary});
            QVERIFY2(lines.last().startsWith(knows ? doubtLine : QStringLiteral("备份完成！")),
                     qPrintable(lines.join('\n')));
            QCOMPARE(summary.completed, !knows);
            // The one line that says so: the run's last.
            QCOMPARE(lines.filter(QStringLiteral("前后不一致")).size(), knows ? 1 : 0);
        }
        if (hostility != Hostility::None)
            QVERIFY(struck);

        // The list as the service now serves it, read right.
        rig.blog.setFault({});
        rig.blog.setShownPages(0);
        rig.server.clearRequests();
        RunSummary summary;
        const QStringList second = rig.backup(QStringLiteral("testblog"), {.summary = &summary});
        QCOMPARE(second.last(), QStringLiteral("备份完成！"));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        // Each article it fetched, once.
        QCOMPARE(rig.requestsTo(QStringLiteral("/s/blog_")), summary.articlesStarted);

        // And a night with nothing new is one list page again.
        rig.server.clearRequests();
        QCOMPARE(rig.backup(), QStringList{QStringLiteral("备份完成！")});
        QCOMPARE(listRequests(rig), 1);
    }

    // An old article back on the list far from its head is found by the run that reads the
    // whole list, every seven days: that run fetches it alone, and reads list pages, no more.
    void wholeListEverySevenDays_data()
    {
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("whole");
        QTest::newRow("today") << BackupRig::clock().date().toString(Qt::ISODate) << false;
        QTest::newRow("six days ago") << BackupRig::clock().date().addDays(-6).toString(Qt::ISODate) << false;
        QTest::newRow("seven days ago") << BackupRig::clock().date().addDays(-7).toString(Qt::ISODate) << true;
        QTest::newRow("tomorrow (the clock moved)")
            << BackupRig::clock().date().addDays(1).toString(Qt::ISODate) << true;
        QTest::newRow("not a date") << QStringLiteral("soon") << true;
        QTest::newRow("today with junk after it")
            << BackupRig::clock().date().toString(Qt::ISODate) + QStringLiteral("junk") << true;
        QTest::newRow("today and an hour")
            << BackupRig::clock().date().toString(Qt::ISODate) + QStringLiteral("T25") << true;
        QTest::newRow("none (a backup made before it was kept)") << QString() << true;
        QTest::newRow("no (the last run doubted)") << QStringLiteral("no") << true;
    }
    void wholeListEverySevenDays()
    {
        QFETCH(QString, checked);
        QFETCH(bool, whole);
        BackupRig rig({.pageSize = pageSize});
        rig.blog.publish(30);
        rig.blog.unpublish(4);
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        const QString config = rig.root.filePath(QStringLiteral("config.ini"));
        QCOMPARE(ReadProfileString(config, "testblog", "listChecked"), BackupRig::clock().date().toString(Qt::ISODate));
        rig.blog.republish(4);
        if (checked.isEmpty()) {
            // As an earlier version left it: lastURL alone.
            const QString stop = rig.stop();
            QVERIFY(QFile::remove(config));
            QVERIFY(WriteProfileString(config, "testblog", "lastURL", stop).ok());
        } else {
            QVERIFY(WriteProfileString(config, "testblog", "listChecked", checked).ok());
        }
        rig.server.clearRequests();
        const QStringList lines = rig.backup();
        if (whole) {
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines[1], QStringLiteral("查看了整个文章列表：找到 1 篇备份中没有的较早文章。"));
            QCOMPARE(lines[2], QStringLiteral("备份完成！"));
            // Three pages, the 4th (the 3rd again) that ends the list, pages 1 and 2 once more.
            QCOMPARE(listRequests(rig), 3 + 1 + 2);
            QCOMPARE(rig.requestsTo(QStringLiteral("/s/blog_")), 1);
            QCOMPARE(ReadProfileString(config, "testblog", "listChecked"),
                     BackupRig::clock().date().toString(Qt::ISODate));
            QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        } else {
            QCOMPARE(lines, QStringList{QStringLiteral("备份完成！")});
            QCOMPARE(listRequests(rig), 1);
            QCOMPARE(ReadProfileString(config, "testblog", "listChecked"), checked);
        }
    }
};

QTEST_GUILESS_MAIN(TestHostileLists)
#include "tst_hostilelists.moc"
