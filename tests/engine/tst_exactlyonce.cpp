// Every article of a blog in the backup exactly once, under a name of its own, and listed once,
// whatever happens between runs and during them: titles that many articles share, an author who
// deletes the stop article, an article published while the list is walked, articles that fail
// once or every time, names that differ in case or take the program's own files, and titles
// whose characters mean something to a browser.
#include "BackupRig.h"
#include "ProfileFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <thread>

using namespace quelmark;
using namespace quelmark::test;

class TestExactlyOnce : public QObject {
    Q_OBJECT
private slots:
    // A nightly run finds one new article titled as one before it: it gets a name of its own,
    // and the earlier article's page stays as it was.
    void sameTitledArticlesKeepTheirOwnPages()
    {
        BackupRig rig;
        rig.blog.publish(1);
        rig.blog.retitle(0, QStringLiteral("周记"));
        rig.backup();
        const QByteArray first = readBytes(rig.userFolder() + "/html/1 周记.html");
        for (int k = 1; k <= 2; ++k) {
            rig.blog.publish(1);
            rig.blog.retitle(k, QStringLiteral("周记"));
            QCOMPARE(rig.backup(), (QStringList{"1 周记", "备份完成！"}));
        }
        QCOMPARE(rig.articleFiles(), (QStringList{"1 周记 (2).html", "1 周记 (3).html", "1 周记.html"}));
        QCOMPARE(readBytes(rig.userFolder() + "/html/1 周记.html"), first);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // The stop article deleted by its author: the walk never meets it, but saves nothing twice.
    void stopArticleDeleted()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(12);
        rig.backup();
        rig.blog.unpublish(11);
        rig.blog.publish(2);
        rig.server.clearRequests();
        QCOMPARE(rig.backup().size(), 3);
        QCOMPARE(rig.requestsTo("/s/blog_"), 2);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // config.ini deleted, to back everything up again, when the backup holds it all: the run
    // fetches no article, writes its (empty) block and says how many were in the backup already.
    void everythingAgainWhenAllIsInTheBackup()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(12);
        rig.backup();
        const QByteArray first = rig.index();
        QVERIFY(QFile::remove(rig.root.filePath("config.ini")));
        rig.server.clearRequests();
        QCOMPARE(rig.backup(), (QStringList{"有 12 篇文章已在备份中，没有重新下载。", "备份完成！"}));
        QCOMPARE(rig.requestsTo("/s/blog_"), 0);
        QCOMPARE(rig.index(), first + expectedIndexBlock("testblog", BackupRig::stamp, {}).toUtf8());
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));

        // One more article: it alone is fetched, and the line counts the others.
        QVERIFY(QFile::remove(rig.root.filePath("config.ini")));
        rig.blog.publish(1);
        const QStringList lines = rig.backup();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QStringLiteral("有 12 篇文章已在备份中，没有重新下载。"));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // An article published while the list is walked shifts every later page by one: the article
    // that moves onto page 2 is not saved twice, and the next run saves the new one.
    void publicationDuringTheWalk()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(12);
        // Page 1 as it was, then the new article, then page 2 and on, shifted by one: page 2 is
        // served only once the article is out, whenever it was asked for.
        std::atomic<bool> published{false};
        rig.tamper = [&](const Request &r, Reply &) {
            if (r.target.endsWith("_0_1.html") && !published) {
                rig.blog.publish(1);
                published = true;
            }
        };
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (r.target.contains("articlelist_") && !r.target.endsWith("_0_1.html")) {
                for (int waited = 0; !published && waited < 10'000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return std::nullopt;
        });
        rig.backup();
        QCOMPARE(rig.articleFiles().size(), 12);
        QVERIFY2(rig.audit("testblog", {12}).isEmpty(), qPrintable(rig.audit("testblog", {12})));
        rig.backup();
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // An article that fails on every run (deleted but still listed) is tried once a run and
    // logged; nothing else is fetched or saved twice, over five runs.
    void articleThatAlwaysFails()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(8);
        const QByteArray failing = rig.blog.articlePath(3).toLatin1();
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (r.target == failing)
                return Reply::status_(404, "Not Found", "<html>gone</html>");
            return std::nullopt;
        });
        for (int run = 0; run < 5; ++run) {
            rig.server.clearRequests();
            const QStringList lines = rig.backup();
            QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
                return l.contains("下载失败：" + rig.origin() + QString::fromLatin1(failing));
            }));
            // The first run fetches all eight; each later one the new article and the failing one.
            QCOMPARE(rig.requestsTo("/s/blog_"), run == 0 ? 8 : 2);
            QVERIFY2(rig.audit("testblog", {3}).isEmpty(), qPrintable(rig.audit("testblog", {3})));
            rig.blog.publish(1);
        }
    }

    // Names that differ only in case share one folder and one stop address: the second finds
    // nothing new.
    void namesOfOneBlog()
    {
        BackupRig rig;
        rig.blog.publish(3);
        rig.backup();
        QCOMPARE(rig.backup("TestBlog"), QStringList{"备份完成！"});
        QVERIFY(!QFileInfo::exists(rig.root.filePath("TestBlog")));
        QCOMPARE(rig.index().count("<table>"), 2);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));

        rig.blog.publish(1);
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // Only the names of the program's own files are refused (config.ini's temporary file is
    // "config.ini." and six letters); a name that merely begins like one is a blog like any other.
    void namesOfTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        const QList<std::pair<const char *, bool>> names = {
            {"config.ini", true},
            {"CONFIG.INI", true},
            {"config.ini.lock", true},
            {"Config.Ini.Lock", true},
            {"config.ini.MTzVsk", true},
            {"config.ini.lock.rmlock", true},
            {"idhttp.txt", true},
            {"IDHTTP.TXT", true},
            {"quelmark", true},
            {"Quelmark-CLI", true},
            {"Config.Initial", false},
            {"config.ini.bak", false},
            {"config.ini.abcdefg", false},
            {"config.ini.abc12f", false},
            {"config.ini2", false},
            {"quelmark2", false},
            {"idhttp", false},
        };
        for (const auto &[name, refused] : names)
            QTest::newRow(name) << QString::fromLatin1(name) << refused;
    }
    void namesOfTheProgram()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        BackupRig rig;
        rig.blog.publish(1);
        const QStringList lines = rig.backup(name);
        const QString refusal = "用户名“" + name + "”与程序自己的文件同名，不能用作文件夹名。";
        if (refused) {
            QCOMPARE(lines, QStringList{refusal});
            QVERIFY(!QFileInfo(rig.root.filePath(name)).isDir());
        } else {
            // A blog like any other: the run asks the service for its home page.
            QVERIFY2(!lines.contains(refusal), qPrintable(lines.join('\n')));
            QVERIFY(rig.requestsTo("/" + name) > 0);
        }
    }

    // A list entry without an address names no article: it is said and passed over, and does
    // not end a first run (whose stop address is empty) before the articles after it.
    void listEntryWithoutAnAddress()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(8);
        rig.tamper = [](const Request &r, Reply &reply) {
            if (r.target.endsWith("_0_1.html"))
                reply.body.replace(
                    "<div class=\"articleList\">\n",
                    "<div class=\"articleList\">\n<span class=\"atc_title\"><a href=\"\">x</a></span>\n");
        };
        const QStringList lines = rig.backup();
        QVERIFY(lines.contains("文章列表中有一篇文章没有地址，已跳过：" + rig.origin()
                               + "/s/articlelist_1234567890_0_1.html"));
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.articleFiles().size(), 8);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // Lock files left empty by a crash or a full disk (they name no process) do not refuse
    // every later run once they are old; a fresh one still counts as held.
    void emptyLockFilesLeftBehind()
    {
        BackupRig rig;
        rig.blog.publish(2);
        QVERIFY(QDir().mkpath(rig.userFolder()));
        for (const QString &lock : {rig.userFolder() + "/.quelmark.lock", rig.root.filePath("config.ini.lock")}) {
            writeBytes(lock, "");
            QFile file(lock);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));

        writeBytes(rig.userFolder() + "/.quelmark.lock", "");
        QCOMPARE(rig.backup(), QStringList{"“testblog”的另一个备份正在进行，请等它完成。"});
    }

    // A folder where a lock file belongs is no lock any process holds or will let go of: the run
    // says so at once and ends, and writes nothing; once it is gone, the next run is whole.
    void lockThatIsAFolder_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("line");  // with %1 for the backup folder
        QTest::newRow("config.ini.lock") << "config.ini.lock"
                                         << "无法在 %1 中建立锁文件。";
        QTest::newRow("the blog's lock") << "testblog/.quelmark.lock"
                                         << "“testblog”的另一个备份正在进行，请等它完成。";
    }
    void lockThatIsAFolder()
    {
        QFETCH(QString, lock);
        QFETCH(QString, line);
        BackupRig rig;
        rig.blog.publish(2);
        QVERIFY(QDir().mkpath(rig.root.filePath(lock)));
        QCOMPARE(rig.backup(), QStringList{line.contains("%1") ? line.arg(rig.root.path()) : line});
        QVERIFY(!QFileInfo::exists(rig.root.filePath("config.ini")));
        QVERIFY(!QFileInfo::exists(rig.userFolder() + "/testblog.html"));

        QVERIFY(QDir(rig.root.filePath(lock)).removeRecursively());
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // Titles with entities, "%" and "#": every local link of the index opens its page.
    void titlesThatMeanSomethingToABrowser()
    {
        BackupRig rig;
        rig.blog.publish(5);
        rig.blog.retitle(0, QStringLiteral("Tom &amp; Jerry"));
        rig.blog.retitle(1, QStringLiteral("it&#39;s &quot;fine&quot;"));
        rig.blog.retitle(2, QStringLiteral("100%41 sure"));
        rig.blog.retitle(3, QStringLiteral("C# 入门 #2"));
        rig.blog.retitle(4, QStringLiteral("a%26b&c"));
        rig.backup();
        QCOMPARE(rig.articleFiles().size(), 5);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }
};

QTEST_GUILESS_MAIN(TestExactlyOnce)
#include "tst_exactlyonce.moc"
