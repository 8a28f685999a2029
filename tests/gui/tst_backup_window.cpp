#include "BackupRig.h"
#include "ProfileFile.h"
#include "Seams.h"
#include "TForm1.h"

#include <QDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// The real window over a rig's fake service, driven by clicks.
struct ClickedBackup {
    explicit ClickedBackup(BackupRig &rig) : rig(rig)
    {
        writeBytes(rig.root.filePath("idhttp.txt"), "");
        FormSettings s;
        s.backupRoot = rig.root.path();
        s.homePage = QStringLiteral("http://maker.example/");
        s.feedbackPage = QStringLiteral("http://maker.example/feedback");
        s.service = rig.service();
        s.stamp.now = &BackupRig::clock;
        s.stamp.locale = BackupRig::locale();
        form = std::make_unique<TForm1>(s);
        form->show();
    }

    // Types the user name, clicks Backup and waits for the completion line and every worker's.
    QStringList backup(const QString &user, int articleLines)
    {
        const int before = int(lines().size());
        form->Edit1->clear();
        QTest::keyClicks(form->Edit1, user);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        started = !form->Button1->isEnabled();
        const bool done = QTest::qWaitFor(
            [&] { return form->Button1->isEnabled() && lines().size() >= before + articleLines + 1; }, 60'000);
        if (!done)
            qWarning("the run did not finish");
        return lines().mid(before);
    }

    QStringList lines() const { return form->Memo1->toPlainText().split(QLatin1Char('\n')); }

    BackupRig &rig;
    std::unique_ptr<TForm1> form;
    bool started = false;
};

}  // namespace

class TestBackupWindow : public QObject {
    Q_OBJECT
private slots:
    void firstRunThenOnlyWhatIsNew()
    {
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(10);
        ClickedBackup window(rig);

        QStringList lines = window.backup("  testblog\t", 10);
        QVERIFY(window.started);
        QVERIFY(lines.contains("备份完成！"));
        QList<ExpectedRow> first = rig.rows(9, 0);
        for (const ExpectedRow &row : first)
            QVERIFY2(lines.contains(row.title), qPrintable(row.title));
        QVERIFY(rig.pagesAreExact(first, 9));
        const QByteArray firstBlock = expectedIndexBlock("testblog", BackupRig::stamp, first).toUtf8();
        QCOMPARE(rig.index(), firstBlock);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));

        rig.blog.publish(3);
        rig.server.clearRequests();
        lines = window.backup("testblog", 3);
        const QList<ExpectedRow> second = rig.rows(12, 10);
        QCOMPARE(lines.size(), 4);
        for (const ExpectedRow &row : second)
            QVERIFY(lines.contains(row.title));
        QCOMPARE(rig.index(), firstBlock + expectedIndexBlock("testblog", BackupRig::stamp, second).toUtf8());
        QCOMPARE(rig.requestsTo("/s/blog_"), 3);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));

        lines = window.backup("testblog", 0);
        QCOMPARE(lines, QStringList{"备份完成！"});
        QVERIFY(rig.index().endsWith(expectedIndexBlock("testblog", BackupRig::stamp, {}).toUtf8()));
    }

    void failuresAreLoggedAndTheNextClickMendsThem()
    {
        BackupRig rig({.pageSize = 3});
        rig.blog.publish(7);
        const QByteArray failing = rig.blog.articlePath(5).toLatin1();
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (r.target == failing) {
                Reply cut = Reply::ok(QByteArray(4000, 'x'));
                cut.resetAfter = 1000;
                return cut;
            }
            if (r.target.endsWith("_0_3.html"))
                return Reply::status_(502, "Bad Gateway");
            return std::nullopt;
        });
        ClickedBackup window(rig);
        const QStringList lines = window.backup("testblog", 6);
        QVERIFY(lines.contains("文章列表下载失败：" + rig.origin()
                               + "/s/articlelist_1234567890_0_3.html（HTTP 状态码 502）"));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
            return l.startsWith("2 下载失败：" + rig.origin() + QString::fromLatin1(failing) + "（");
        }));
        QVERIFY(lines.contains("备份失败：文章列表没有读完，下次备份时会再从上次备份的位置开始。"));
        QCOMPARE(rig.stop(), QStringLiteral("(none)"));

        // The next click fetches the failed article and the rest of the list, nothing twice.
        rig.blog.setFault({});
        window.backup("testblog", 2);
        QCOMPARE(rig.articleFiles().size(), 7);
        QVERIFY(rig.index().endsWith(
            expectedIndexBlock("testblog", BackupRig::stamp, {rig.row(5, 1), rig.row(0, 2)}).toUtf8()));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // A blog whose pictures the command line turned on (the key it writes in config.ini): the
    // window's Backup button backs them up too, with no control of its own for it.
    void followsThePictureChoiceOfTheCommandLine()
    {
        BackupRig rig({.pageSize = 4, .pictures = true});
        rig.blog.publish(1);
        QVERIFY(WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", "1").ok());
        ClickedBackup window(rig);
        const QStringList lines = window.backup("testblog", 1);
        QVERIFY(lines.contains(rig.row(0, 1).title));
        QCOMPARE(lines.filter("图片下载失败").size(), 0);
        QCOMPARE(rig.requestsTo("/pics/"), 7);
        const QString page
            = QString::fromUtf8(readBytes(rig.userFolder() + "/html/" + rig.row(0, 1).fileStem + ".html"));
        QCOMPARE(page.count(QStringLiteral("src=\"../images/")), 5);  // and one in single quotes, one bare
        QCOMPARE(page.count(QStringLiteral("/pics/")), 0);
        const QStringList files = QDir(rig.userFolder() + "/images").entryList(QDir::Files);
        QCOMPARE(files.size(), 7);
        for (const SyntheticBlog::Picture &p : rig.blog.pictures(0, rig.origin())) {
            const QByteArray served = SyntheticBlog::pictureBytes(p.requested.mid(rig.origin().size()));
            bool saved = false;
            for (const QString &f : files)
                saved = saved
                    || (page.contains("../images/" + f) && readBytes(rig.userFolder() + "/images/" + f) == served);
            QVERIFY2(saved, qPrintable(p.requested));
        }
    }

    // The system gives no thread for the run: the window says so, gives the button back, and
    // nothing is asked of the service.
    void noThreadForTheRun()
    {
        BackupRig rig;
        rig.blog.publish(2);
        ClickedBackup window(rig);
        QStringList lines;
        {
            const IdleTimeScope idle(0);
            QTRY_COMPARE_WITH_TIMEOUT(SystemThreads(), 0, 10'000);
            const ThreadLimitScope limit(0);
            lines = window.backup("testblog", -1);
        }
        QCOMPARE(lines, QStringList{"备份失败：系统无法启动新的线程。"});
        QVERIFY(window.form->Button1->isEnabled());
        QCOMPARE(rig.server.requestCount(), 0);
        // With threads again, the next click backs up.
        QCOMPARE(window.backup("testblog", 2).last(), QStringLiteral("备份完成！"));
    }

    void twoUsersAndANameThatCannotBeUsed()
    {
        BackupRig rig;
        rig.blog.publish(2);
        ClickedBackup window(rig);
        window.backup("testblog", 2);
        rig.setStop("another", "http://another/stop");
        QStringList lines = window.backup("..", 0);
        QCOMPARE(lines.size(), 1);
        QVERIFY(window.form->Button1->isEnabled());
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"testblog"});
        QCOMPARE(rig.stop("another"), QStringLiteral("http://another/stop"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // An address pasted from the browser backs up its user name, and the log says which; a
    // name no blog has gets its line, no folder, and the button back.
    void aPastedAddressIsUnderstood()
    {
        BackupRig rig;
        rig.blog.publish(2);
        ClickedBackup window(rig);
        QStringList lines = window.backup(rig.origin() + "/testblog/?from=search", 2);
        QVERIFY(window.started);
        QCOMPARE(lines.first(), QStringLiteral("按用户名 testblog 备份。"));
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.articleFiles().size(), 2);

        rig.server.clearRequests();
        lines = window.backup("my blog", 0);
        QCOMPARE(lines, QStringList{QStringLiteral("用户名“my blog”中有空格，博客的用户名里不会有它，没有备份。")});
        QVERIFY(window.form->Button1->isEnabled());
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"testblog"});
        QCOMPARE(rig.server.requestCount(), 0);
    }
};

QTEST_MAIN(TestBackupWindow)
#include "tst_backup_window.moc"
