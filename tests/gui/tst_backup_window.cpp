#include "BackupRig.h"
#include "ProfileFile.h"
#include "Seams.h"
#include "TForm1.h"
#include "ThreadPool.h"

#include <QDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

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

    // A blog whose WordPress export the command line turned on, its pictures put on the web: the
    // window's runs write the export with them, and say it when config.ini's address is no web one.
    void followsTheWordpressChoiceOfTheCommandLine()
    {
        BackupRig rig({.pageSize = 4, .pictures = true});
        rig.blog.publish(2);
        const QString config = rig.root.filePath("config.ini");
        QVERIFY(WriteProfileString(config, "testblog", "images", "1").ok());
        QVERIFY(WriteProfileString(config, "testblog", "wordpress", "1").ok());
        QVERIFY(WriteProfileString(config, "testblog", "wordpressPictures", "https://example.org/pics").ok());
        ClickedBackup window(rig);
        QCOMPARE(window.backup("testblog", 2).last(),
                 QStringLiteral("备份完成，但有 2 张图片未能下载（见上面的说明）。"));
        const QString exportFile = rig.userFolder() + "/testblog.wordpress.xml";
        const QByteArray made = readBytes(exportFile);
        QCOMPARE(made.count("<wp:post_type><![CDATA[post]]></wp:post_type>"), 2);
        QCOMPARE(made.count("<wp:attachment_url><![CDATA[https://example.org/pics/"), 14);
        QCOMPARE(made.count("../images/"), 0);

        QVERIFY(WriteProfileString(config, "testblog", "wordpressPictures", "file:///pics").ok());
        rig.blog.publish(1);
        const QStringList lines = window.backup("testblog", 1);
        QVERIFY2(lines.contains(
                     "WordPress 导出文件没有写成：" + exportFile
                     + "，config.ini 中的 wordpressPictures 要的是 http 或 https 的网址（不带 ? 或 #）：file:///pics"),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), QStringLiteral("备份完成，但有 1 份阅读副本没有写成（见上面的说明）。"));
        QCOMPARE(readBytes(exportFile), made);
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

    // The window destroyed while its run goes on (as a program that closes it without ending
    // the process): the run's later lines and its end find no window and are dropped, the
    // workers waiting on a line are let go, and the run still ends whole on disk.
    void windowGoneDuringTheRun()
    {
        BackupRig rig({.pageSize = 5, .delayMs = 100});
        rig.blog.publish(8);
        ClickedBackup window(rig);
        const int notes = int(window.lines().size());
        window.form->Edit1->clear();
        QTest::keyClicks(window.form->Edit1, "testblog");
        QTest::mouseClick(window.form->Button1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return window.lines().size() > notes; }, 30'000));
        window.form.reset();
        QVERIFY(QTest::qWaitFor([&] { return rig.stop() != QStringLiteral("(none)"); }, 30'000));
        WaitUntilNoneRunning();
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", BackupRig::stamp, rig.rows(7, 0)).toUtf8());
    }

    // An address pasted from the browser backs up its user name, and the log says which.
    void aPastedAddressIsUnderstood()
    {
        BackupRig rig;
        rig.blog.publish(2);
        ClickedBackup window(rig);
        const QStringList lines = window.backup(rig.origin() + "/testblog/?from=search", 2);
        QVERIFY(window.started);
        QCOMPARE(lines.first(), QStringLiteral("按用户名 testblog 备份。"));
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.articleFiles().size(), 2);
    }

    // Pasted or typed into the box, text that names no blog of the service gets its line in the
    // log and the button back, and nothing is made or asked.
    void pastedTextThatNamesNoBlog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("an article's address")
            << u"http://blog.sina.com.cn/s/blog_123.html"_s
            << u"“http://blog.sina.com.cn/s/blog_123.html”是博客里的一页，不是博客的首页地址：请输入首页的地址（blog.sina.com.cn/用户名）或用户名。"_s;
        QTest::newRow("u/ without its number")
            << u"blog.sina.com.cn/u/"_s
            << u"“blog.sina.com.cn/u/”中没有用户名：请输入博客地址中 blog.sina.com.cn/ 后面的部分。"_s;
        QTest::newRow("a parent piece") << u"../x"_s
                                        << u"用户名“../x”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a percent-encoded parent")
            << u"%2e%2e"_s << u"用户名“%2e%2e”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a right-to-left override")
            << u"gniqat\u202E"_s << u"用户名中有看不见的字符 U+202E，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("300 bytes") << QString(300, u'a') << u"用户名太长，无法用作文件夹名。"_s;
        QTest::newRow("a name with a space")
            << u"my blog"_s << u"用户名“my blog”中有空格，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a character cut short")
            << u"%E4%B8"_s << u"用户名“%E4%B8”中的百分号编码拼不成文字，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("the service's name as user info")
            << u"http://blog.sina.com.cn@evil.example/x"_s
            << u"“http://blog.sina.com.cn@evil.example/x”不是新浪博客的地址，请输入博客的用户名或它的博客地址。"_s;
    }
    void pastedTextThatNamesNoBlog()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        BackupRig rig;
        rig.blog.publish(1);
        ClickedBackup window(rig);
        const qsizetype before = window.lines().size();
        window.form->Edit1->setText(text);
        QTest::mouseClick(window.form->Button1, Qt::LeftButton);
        QVERIFY(window.form->Button1->isEnabled());
        QCOMPARE(window.lines().mid(before), QStringList{line});
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(rig.server.requestCount(), 0);
    }
};

QTEST_MAIN(TestBackupWindow)
#include "tst_backup_window.moc"
