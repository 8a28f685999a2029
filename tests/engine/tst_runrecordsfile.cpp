// The run records of what a run saved and has not listed yet (.quelmark-saved): read as a stream
// however large, listed by number after a killed run, and an article whose record cannot be
// written is not saved, so that no page is ever left without a record.
#include "BackupRig.h"
#include "IndexRow.h"
#include "RunRecordsFile.h"
#include "SavedPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

}  // namespace

class TestRunRecordsFile : public QObject {
    Q_OBJECT
private slots:
    // First, while the process's peak is still low: 96 MB of run records (a long run killed late,
    // whose pages are gone) cost far less than the file, and the one record whose page is there
    // is found.
    void aHugeRunRecordsFileIsReadAsAStream()
    {
        if (underAddressSanitizer)
            QSKIP("AddressSanitizer keeps freed memory in quarantine");
        QTemporaryDir root;
        const Result<BackupLayout> layout = LayoutFor(root.path(), "testblog");
        QVERIFY(layout.ok());
        QVERIFY(QDir().mkpath(layout->articleFolder()));
        writeBytes(layout->articleFolder() + "/1 a.html", expectedArticlePage("c", "1 a"));
        {
            QFile records(layout->runRecordsFile());
            QVERIFY(records.open(QIODevice::WriteOnly));
            const QByteArray title(32 * 1024, 'x');
            for (int n = 2; n <= 3073; ++n) {
                const QByteArray line = QByteArray::number(n) + "\thttp://b/s/blog_" + QByteArray::number(n) + ".html\t"
                    + LocalURL("gone").toUtf8() + "\t" + title + "\n";
                QVERIFY(records.write(line) == line.size());
            }
            const QByteArray kept = "1\thttp://b/s/blog_1.html\t" + LocalURL("1 a").toUtf8() + "\t1 a\n";
            QVERIFY(records.write(kept) == kept.size());
        }
        QVERIFY(QFileInfo(layout->runRecordsFile()).size() > 96 << 20);
        const double before = peakResidentMb();
        const Result<QList<blogLink>> read = UnfinishedRunRecords(*layout);
        const double grown = peakResidentMb() - before;
        QVERIFY2(read.ok(), qPrintable(read.error()));
        const QList<blogLink> &links = *read;
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0].id, 1);
        QCOMPARE(links[0].title, QStringLiteral("1 a"));
        QCOMPARE(links[0].webURL, QStringLiteral("http://b/s/blog_1.html"));
        qInfo("peak resident memory grew by %.1f MB reading the run records", grown);
        QVERIFY2(grown < 32, qPrintable(QString::number(grown)));
    }

    // A record cut short where the file meets the file-size limit (or the disk is full) says so
    // in the system's words, and the next record, written once there is room, is not glued onto
    // what was cut: it is found.
    void aRecordCutShortLeavesTheNextOneWhole()
    {
        std::signal(SIGXFSZ, SIG_IGN);  // as the programs have it
        QTemporaryDir root;
        const Result<BackupLayout> layout = LayoutFor(root.path(), "testblog");
        QVERIFY(layout.ok());
        QVERIFY(QDir().mkpath(layout->articleFolder()));
        writeBytes(layout->articleFolder() + "/2 b.html", expectedArticlePage("c", "2 b"));
        {
            QFile records(layout->runRecordsFile());
            QVERIFY(records.open(QIODevice::WriteOnly) && records.write(QByteArray(99, '#') + '\n') == 100);
        }
        const rlimit cap{120, RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        const Status cut = WriteRunRecord(*layout, SavedArticleRecord(1, "1 a", "http://b/s/blog_1.html", "1 a"));
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QVERIFY(!cut);
        QCOMPARE(cut.error(), "无法记下已保存的文章 " + layout->runRecordsFile() + "（File too large）");

        QVERIFY(WriteRunRecord(*layout, SavedArticleRecord(2, "2 b", "http://b/s/blog_2.html", "2 b")));
        const Result<QList<blogLink>> read = UnfinishedRunRecords(*layout);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        const QList<blogLink> &links = *read;
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0].webURL, QStringLiteral("http://b/s/blog_2.html"));
    }

    // A record is the line every version of the run records wrote, its page named by the index
    // row's local link ("%" and "&" escaped, tabs and line breaks in the fields as escapes): a
    // version before this one, run after a killed run of this one, lists what it saved. Read
    // back, the line gives the record again.
    void aRecordIsTheLineEveryVersionWrote_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileStem");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << u"7 春游"_s << u"7 春游"_s
                               << QByteArray(
                                      "\n7\thttp://b/s/blog_7.html\thtml/7 春游.html\" target=_blank>\t7 春游\n");
        QTest::newRow("percent and ampersand")
            << u"7 a%b&c"_s << u"7 a%b&c"_s
            << QByteArray("\n7\thttp://b/s/blog_7.html\thtml/7 a%25b%26c.html\" target=_blank>\t7 a%b&c\n");
        QTest::newRow("tab and backslash")
            << u"7 a\tb\\c"_s << u"7 a b (2)"_s
            << QByteArray("\n7\thttp://b/s/blog_7.html\thtml/7 a b (2).html\" target=_blank>\t7 a\\tb\\\\c\n");
    }
    void aRecordIsTheLineEveryVersionWrote()
    {
        QFETCH(QString, title);
        QFETCH(QString, fileStem);
        QFETCH(QByteArray, line);
        QTemporaryDir root;
        const Result<BackupLayout> layout = LayoutFor(root.path(), "testblog");
        QVERIFY(layout.ok());
        QVERIFY(QDir().mkpath(layout->articleFolder()));
        writeBytes(layout->articleFolder() + '/' + fileStem + ".html", expectedArticlePage("c", title));
        QVERIFY(WriteRunRecord(*layout, SavedArticleRecord(7, title, "http://b/s/blog_7.html", fileStem)));
        QCOMPARE(readBytes(layout->runRecordsFile()), line);
        const Result<QList<blogLink>> read = UnfinishedRunRecords(*layout);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read->size(), 1);
        const blogLink &link = read->at(0);
        QCOMPARE(link.id, 7);
        QCOMPARE(link.title, title);
        QCOMPARE(link.webURL, u"http://b/s/blog_7.html"_s);
        QCOMPARE(link.fileStem, fileStem);
        QCOMPARE(link.articleId(), u"blog_7"_s);
    }

    // A run killed before its rows saved articles 1, 5 and 3, in that order: the next run lists
    // them by number.
    void aKilledRunsArticlesAreListedByNumber()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(5);
        for (int k = 0; k < 5; ++k)
            rig.blog.retitle(k, QStringLiteral("周记 %1").arg(k));
        rig.backup();
        // What the killed run leaves: its pages, its run records, no rows.
        QVERIFY(QFile::remove(rig.userFolder() + "/testblog.html"));
        QVERIFY(QFile::remove(rig.root.filePath("config.ini")));
        QByteArray records;
        QList<ExpectedRow> rows;
        for (const int n : {1, 5, 3}) {
            const ExpectedRow row = rig.row(5 - n, n);
            records += QByteArray::number(n) + '\t' + row.webURL.toUtf8() + '\t' + LocalURL(row.fileStem).toUtf8()
                + '\t' + row.title.toUtf8() + '\n';
        }
        writeBytes(rig.userFolder() + "/.quelmark-saved", records);

        const QStringList lines = rig.backup();
        QCOMPARE(lines.value(0), QStringLiteral("上次备份没有完成：它保存的 3 篇文章已补入目录。"));
        const QString block
            = expectedIndexBlock("testblog", BackupRig::stamp, {rig.row(4, 1), rig.row(2, 3), rig.row(0, 5)});
        QVERIFY2(rig.index().startsWith(block.toUtf8()), rig.index().left(2000).constData());
    }

    // The run records file cannot be opened (a link comes to stand in its place, leading into a
    // folder that is not there, and a link is never written through): each article fails with a
    // line that says so, no page is named, and no stop address moves. Once it can, the next run
    // saves them.
    void anArticleWhoseRecordCannotBeWrittenIsNotSaved()
    {
        BackupRig rig;
        rig.blog.publish(4);
        rig.setStop("testblog", rig.blog.articleAddress(0, rig.origin()));  // articles 1 to 3 are new
        QVERIFY(QDir().mkpath(rig.userFolder() + "/html"));
        const QString records = rig.userFolder() + "/.quelmark-saved";
        // Once the run is under way (a run clears the run records as it starts).
        const QString gone = rig.root.filePath("gone/records");
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (r.target.startsWith("/s/blog_"))
                QFile::link(gone, records);
            return std::nullopt;
        });
        const QStringList lines = rig.backup();
        QVERIFY2(lines.size() == 3 + 2, qPrintable(lines.join(QLatin1Char('\n'))));
        for (int n = 1; n <= 3; ++n) {
            const QString expected = SyntheticBlog::numberedTitle(n, rig.blog.articleTitle(4 - n)) + " 保存失败："
                + rig.blog.articleAddress(4 - n, rig.origin()) + "（无法记下已保存的文章 " + records
                + "（它是符号链接））";
            QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
        }
        QVERIFY(lines.contains("有 3 篇文章未能备份，下次备份时会重新下载。"));
        QCOMPARE(rig.articleFiles(), QStringList{});
        QCOMPARE(rig.stop(), rig.blog.articleAddress(0, rig.origin()));

        rig.blog.setFault({});
        QVERIFY(!QFileInfo(records).isSymLink());  // the run's end cleared it
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.articleFiles().size(), 3);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    // Run records that are there and cannot be read (a folder has taken their name): the run
    // stops before it saves or clears anything, says which file and why, and the records stay
    // for a run that can read them.
    void runRecordsThatCannotBeReadStopTheRun_data()
    {
        QTest::addColumn<bool>("pipe");  // a named pipe, else a folder, where the file should be
        QTest::newRow("a folder") << false;
        // Opened as a file, a pipe with no writer would hold the run at its start for good.
        QTest::newRow("a named pipe") << true;
    }
    void runRecordsThatCannotBeReadStopTheRun()
    {
        QFETCH(bool, pipe);
        BackupRig rig;
        rig.blog.publish(2);
        const QString records = rig.userFolder() + "/.quelmark-saved";
        if (pipe) {
            QVERIFY(QDir().mkpath(rig.userFolder()));
            QCOMPARE(::mkfifo(QFile::encodeName(records).constData(), 0644), 0);
        } else {
            QVERIFY(QDir().mkpath(records));
            writeBytes(records + "/kept", "x");
        }
        const QStringList lines = rig.backup();
        QVERIFY2(lines.size() == 1, qPrintable(lines.join('\n')));
        QVERIFY2(lines[0].startsWith("备份失败：无法读取已保存文章的记录 " + records + "（"), qPrintable(lines[0]));
        QVERIFY2(lines[0].endsWith("）"), qPrintable(lines[0]));
        QCOMPARE(rig.requestsTo("/s/blog_"), 0);
        QCOMPARE(rig.articleFiles(), QStringList{});
        if (pipe)
            QVERIFY(QFileInfo(records).exists() && !QFileInfo(records).isFile());
        else
            QCOMPARE(readBytes(records + "/kept"), QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestRunRecordsFile)
#include "tst_runrecordsfile.moc"
