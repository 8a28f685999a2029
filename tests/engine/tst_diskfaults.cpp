// The disk refuses: a full file system, a file larger than the system allows, a config.ini that
// may not change, an article folder that may not be written. Each run finishes, says what failed, and moves no stop address past an
// article that was not saved; once the disk is mended, the next run saves the rest.
#include "ArticlePage.h"
#include "ArticleText.h"
#include "BackupRig.h"
#include "BackupRun.h"
#include "Catalogue.h"
#include "IndexPage.h"
#include "IndexRow.h"
#include "ProfileFile.h"
#include "RunRecordsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// Makes path unchangeable (or changeable again). Root is not stopped by permissions, so it gets
// the immutable attribute instead. False when neither can be had here.
bool setReadOnly(const QString &path, bool readOnly)
{
    if (::geteuid() != 0) {
        QFile::Permissions p = QFile::permissions(path);
        const QFile::Permissions write = QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
        return QFile::setPermissions(path, readOnly ? p & ~write : p | QFile::WriteOwner | QFile::WriteUser);
    }
    return QProcess::execute(QStringLiteral("chattr"), {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        == 0;
}

// Mounts a small tmpfs on path for the length of a scope (root only).
struct SmallDisk {
    QString path;
    bool mounted = false;
    SmallDisk(const QString &path, const char *size) : path(path)
    {
        QDir().mkpath(path);
        mounted = ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(path.toLocal8Bit().constData(), MNT_DETACH);
    }
};

// Fills the file system of folder with a file of whole pages until it is full, then gives back
// pages of it: what is left is exactly that many pages.
bool fillLeaving(const QString &folder, int pages)
{
    const int fd = ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray page(4096, 'f');
    off_t size = 0;
    while (::write(fd, page.constData(), size_t(page.size())) == page.size())
        size += page.size();
    const bool ok = size >= pages * 4096 && ::ftruncate(fd, size - pages * 4096) == 0;
    ::close(fd);
    return ok;
}

// An index page that is an earlier run's whole block (its stamp filled out) that leaves room in
// its first page of 4096 bytes (the file system's, and the file-size limit the test sets) for
// this run's head and a few bytes more, but not for the whole of this run's block.
QByteArray indexWithRoomForAHead()
{
    const int room = int(IndexHead("testblog", BackupRig::stamp).toUtf8().size()) + 10;
    const int bare = int(expectedIndexBlock("testblog", QString(), {}).toUtf8().size());
    return expectedIndexBlock("testblog", QString(4096 - room - bare, QLatin1Char('0')), {}).toUtf8();
}

// One whole run of rig's blog in a process of its own, under the system's limit resource (no
// file may grow past maxFileBytes: the write past it fails, as on a full disk, instead of the
// signal ending the process; or no more descriptors than that open at once).
QStringList backupWithLimit(const BackupRig &rig, rlim_t maxFileBytes, int resource = RLIMIT_FSIZE)
{
    QProcess child;
    child.setChildProcessModifier([maxFileBytes, resource] {
        const rlimit limit{maxFileBytes, maxFileBytes};
        ::setrlimit(resource, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    child.start(QStringLiteral(QUELMARK_BACKUP_CHILD), {rig.root.path(), QStringLiteral("testblog"), rig.origin()});
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        return {notFinished};
    return QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

Q_DECLARE_METATYPE(rlim_t)

class TestDiskFaults : public QObject {
    Q_OBJECT
private slots:
    // A write the system refuses past a file-size bound fails as one on a full disk does. A page
    // that cannot be written fails its article alone; an index that cannot grow ends the run.
    // Either way the stop address stays before every article not listed, and the next run,
    // with room again, lists every article exactly once.
    void filesLargerThanTheSystemAllows_data()
    {
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("before");    // articles a run without the bound has saved first
        QTest::addColumn<rlim_t>("slack");  // the bound, past the index's size before the run
        QTest::newRow("every page over the bound") << 60'000 << 0 << rlim_t(30'000);
        QTest::newRow("the index over the bound") << 0 << 5 << rlim_t(600);
    }
    void filesLargerThanTheSystemAllows()
    {
        QFETCH(int, bodyBytes);
        QFETCH(int, before);
        QFETCH(rlim_t, slack);
        BackupRig rig({.pageSize = 5, .bodyBytes = bodyBytes});
        rig.blog.publish(before);
        if (before > 0)
            QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        const QString stopBefore = rig.stop();
        const QByteArray indexBefore = before > 0 ? rig.index() : QByteArray();
        rig.blog.publish(12 - before);
        const QStringList lines = backupWithLimit(rig, rlim_t(indexBefore.size()) + slack);
        if (before == 0) {
            // Every article said with its address and the system's reason, then the count.
            QCOMPARE(lines.size(), 12 + 2);
            for (int k = 0; k < 12; ++k) {
                const QString said = SyntheticBlog::numberedTitle(12 - k, rig.blog.articleTitle(k)) + " 保存失败："
                    + rig.blog.articleAddress(k, rig.origin()) + "（无法写入文件（File too large））";
                QVERIFY2(lines.contains(said), qPrintable(said));
            }
            QCOMPARE(lines.mid(12),
                     (QStringList{"有 12 篇文章未能备份，下次备份时会重新下载。",
                                  "备份完成，但有 12 篇文章未能备份（见上面的说明）。"}));
            // A first run that saved nothing leaves no folder to take for a backup.
            QVERIFY(!QFileInfo::exists(rig.userFolder()));
            QCOMPARE(rig.stop(), QString());
        } else {
            QVERIFY2(lines.last().startsWith("备份失败：无法写入索引页 " + rig.userFolder() + "/testblog.html（"),
                     qPrintable(lines.join('\n')));
            QCOMPARE(rig.stop(), stopBefore);
            QVERIFY(rig.index().startsWith(indexBefore));
        }

        // Room again: the next run lists every article once, and moves the stop address to the newest.
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        QCOMPARE(rig.articleFiles().size(), 12);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QCOMPARE(QString::fromUtf8(rig.index()).count("<tr>"), QString::fromUtf8(rig.index()).count("</tr>"));
    }

    // The index gets a run's block whole or not at all: when the disk is full, or the block
    // would pass the file-size limit, the index is left byte for byte as it was, the log says
    // why in the system's words, and the stop address stays. The next run lists every article.
    void indexBlockWholeOrNotAtAll_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << true << "No space left on device";
        QTest::newRow("file-size limit") << false << "File too large";
    }
    void indexBlockWholeOrNotAtAll()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        BackupRig rig;
        rig.blog.publish(3);
        QString root = rig.root.path();
        std::optional<SmallDisk> disk;
        if (fullDisk) {
            disk.emplace(rig.root.filePath("disk"), "size=1m");
            if (!disk->mounted)
                QSKIP("cannot mount a small file system here");
            root = disk->path;
        }
        const QString index = root + "/testblog/testblog.html";
        const QByteArray before = indexWithRoomForAHead();
        QVERIFY(QDir().mkpath(root + "/testblog/html"));
        writeBytes(index, before);

        QStringList lines;
        std::atomic<bool> filled{false}, full{false};  // outlive the server's use of the tamper
        {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            const rlimit limit{4096, RLIM_INFINITY};
            // The disk fills up once the run has started (its lock taken): the articles' pages
            // find no room either.
            if (fullDisk)
                rig.tamper = [&](const Request &r, Reply &) {
                    if (r.target == rig.blog.homePath().toLatin1() && !filled.exchange(true))
                        full = fillLeaving(root, 0);
                };
            else
                QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            lines = runBackup(root, "testblog", rig.service());
            if (fullDisk) {
                QVERIFY(full);
                QVERIFY(QFile::remove(root + "/filler"));
            } else
                QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        }
        QCOMPARE(lines.last(), "备份失败：无法写入索引页 " + index + "（" + reason + "）");
        QCOMPARE(readBytes(index), before);
        QCOMPARE(ReadProfileString(root + "/config.ini", "testblog", "lastURL", "(none)"), QStringLiteral("(none)"));

        const QStringList next = runBackup(root, "testblog", rig.service());
        QCOMPARE(next.last(), QStringLiteral("备份完成！"));
        const QByteArray after = readBytes(index);
        QVERIFY(after.startsWith(before));
        QCOMPARE(after.count("<table>"), after.count("</table>"));
        // Every article listed once, whether the failed run saved its page or not.
        QCOMPARE(after.count("<tr>"), 3);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(after.count(("\"" + rig.blog.articleAddress(k, rig.origin()) + "\"").toUtf8()), 1);
    }

    // An index that ends in a block cut short (by a power cut, or a full disk under an earlier
    // version that wrote a block piece by piece) gets no block glued onto it: the block is
    // closed after its last whole row (a head cut short is cut whole), and the next run lists
    // each article of it once: those of whole rows stay, the others are listed from the run
    // records of the run that saved them.
    void tornIndexIsClosedFirst_data()
    {
        QTest::addColumn<int>("cut");  // how much of the torn block is there: bytes from its end, or
                                       // from its start when negative
        QTest::addColumn<int>("rowsKept");
        QTest::addColumn<QByteArray>("after");  // what a power cut left after what is there
        const int foot = int(IndexFoot().toUtf8().size());
        const int head = int(IndexHead("testblog", BackupRig::stamp).toUtf8().size());
        const QByteArray zeros(64, '\0');
        QTest::newRow("whole") << 0 << 2 << QByteArray();
        QTest::newRow("in the foot") << 5 << 2 << QByteArray();
        QTest::newRow("after the last row") << foot << 2 << QByteArray();
        QTest::newRow("after the last row's CR") << foot + 1 << 1 << QByteArray();
        QTest::newRow("in the last row") << foot + 40 << 1 << QByteArray();
        QTest::newRow("in the last row's title, a character cut in half") << foot + 16 << 1 << QByteArray("\xe6\x96");
        QTest::newRow("in the first row") << -head - 30 << 0 << QByteArray();
        QTest::newRow("after the head") << -head << 0 << QByteArray();
        QTest::newRow("a second head after the head") << -head << 0 << IndexHead("testblog", "x").toUtf8();
        QTest::newRow("in the head") << -200 << -1 << QByteArray();
        QTest::newRow("in the first line") << -3 << -1 << QByteArray();
        QTest::newRow("zeros in the last row") << foot + 40 << 1 << zeros;
        QTest::newRow("zeros after the foot") << 0 << 2 << zeros;
        QTest::newRow("zeros after the head's first byte") << -1 << -1 << zeros;
        QTest::newRow("a foot cut short after the foot") << 0 << 2 << IndexFoot().toUtf8().left(12);
        QTest::newRow("a foot cut short, then zeros") << 0 << 2 << IndexFoot().toUtf8().left(12) + zeros;
        QTest::newRow("CR after the foot") << 0 << 2 << QByteArray("\r");
    }
    void tornIndexIsClosedFirst()
    {
        QFETCH(int, cut);
        QFETCH(int, rowsKept);
        QFETCH(QByteArray, after);
        BackupRig rig;
        rig.blog.publish(3);
        const QString stop = rig.blog.articleAddress(2, rig.origin());
        rig.backup();
        const QByteArray first = rig.index();
        rig.blog.publish(2);
        rig.backup();
        // As a run whose block was cut short leaves it: its run records, the stop address not moved.
        const QList<ExpectedRow> rows = rig.rows(4, 3);
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), "testblog");
        for (int i = 0; i < rows.size(); ++i)
            static_cast<void>(
                WriteRunRecord(*layout, SavedArticleRecord(i + 1, rows[i].title, rows[i].webURL, rows[i].fileStem)));
        rig.setStop("testblog", stop);
        const QByteArray block = rig.index().mid(first.size());
        QCOMPARE(block, expectedIndexBlock("testblog", BackupRig::stamp, rows).toUtf8());
        const QByteArray torn = first + (cut >= 0 ? block.left(block.size() - cut) : block.left(-cut)) + after;
        writeBytes(rig.userFolder() + "/testblog.html", torn);

        const QStringList lines = rig.backup();
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QByteArray expected = first;
        if (rowsKept >= 0)
            expected += expectedIndexBlock("testblog", BackupRig::stamp, rows.mid(0, rowsKept)).toUtf8();
        const QList<ExpectedRow> unlisted = rows.mid(qMax(rowsKept, 0));
        if (!unlisted.isEmpty()) {
            QCOMPARE(lines.first(),
                     QStringLiteral("上次备份没有完成：它保存的 %1 篇文章已补入目录。").arg(unlisted.size()));
            expected += expectedIndexBlock("testblog", BackupRig::stamp, unlisted).toUtf8();
        }
        expected += expectedIndexBlock("testblog", BackupRig::stamp, {}).toUtf8();
        QCOMPARE(rig.index(), expected);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // A file that is replaced whole (config.ini, the catalogue's page) on a disk that refuses
    // the write keeps its old bytes, and the writer says it failed: the settings of every blog
    // are not swapped for an empty file.
    void replacedWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("config.ini") << "config.ini";
        QTest::newRow("catalogue page") << "testblog/catalogue.html";
    }
    void replacedWholeOrNotAtAll()
    {
        QFETCH(QString, file);
        BackupRig rig({.catalogueHeadings = true});
        rig.blog.publish(2);
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        const QString path = rig.root.filePath(file);
        const bool config = file == "config.ini";
        // Bigger than the bound once written again; the page, changed by hand, is written again.
        if (config)
            QVERIFY(WriteProfileString(path, "other", "lastURL", QString(5000, QLatin1Char('u'))).ok());
        else
            writeBytes(path, "changed by hand");
        const QByteArray before = readBytes(path);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        const rlimit limit{config ? rlim_t(4096) : rlim_t(1024), RLIM_INFINITY};
        ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = config ? WriteProfileString(path, "testblog", "lastURL", "http://new/stop").ok()
                                    : RefreshCatalogue(BackupLayout{rig.root.path(), "testblog", "testblog"}).ok();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QVERIFY(!written);
        QCOMPARE(readBytes(path), before);
    }

    // Under a low limit of open descriptors (ulimit -n), a run of many new articles keeps fewer
    // connections, not more than fit: every article is saved, and the list read to its end.
    void fewDescriptors_data()
    {
        QTest::addColumn<int>("descriptors");
        QTest::newRow("128") << 128;
        QTest::newRow("256") << 256;
    }
    void fewDescriptors()
    {
        QFETCH(int, descriptors);
        BackupRig rig({.pageSize = 50, .jitterMs = 20});
        rig.blog.publish(400);
        const QStringList lines = backupWithLimit(rig, rlim_t(descriptors), RLIMIT_NOFILE);
        QCOMPARE(lines.value(lines.size() - 1), QStringLiteral("备份完成！"));
        QCOMPARE(lines.size(), 400 + 1);
        QCOMPARE(rig.articleFiles().size(), 400);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // config.ini that may not be written: the run says so, keeps the stop address where it was,
    // and still lists what it saved; mended, the next run stores the newest.
    void configThatMayNotBeWritten_data()
    {
        QTest::addColumn<bool>("folderInItsPlace");  // else the file, read-only
        QTest::newRow("read-only") << false;
        QTest::newRow("a folder in its place") << true;
    }
    void configThatMayNotBeWritten()
    {
        QFETCH(bool, folderInItsPlace);
        BackupRig rig;
        rig.blog.publish(3);
        const QString config = rig.root.filePath("config.ini");
        QString stopBefore = QStringLiteral("(none)");
        if (folderInItsPlace) {
            QVERIFY(QDir().mkpath(config));
        } else {
            rig.setStop("testblog", "http://old/stop");
            stopBefore = QStringLiteral("http://old/stop");
            if (!setReadOnly(config, true))
                QSKIP("cannot make a file read-only here");
        }
        const QStringList lines = rig.backup();
        if (folderInItsPlace)
            QVERIFY(QDir(config).removeRecursively());
        else
            setReadOnly(config, false);
        QVERIFY2(lines.contains("备份失败：Unable to write to " + config), qPrintable(lines.join('\n')));
        QCOMPARE(rig.stop(), stopBefore);
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", BackupRig::stamp, rig.rows(2, 0)).toUtf8());
        QVERIFY(rig.backup().contains("备份完成！"));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }

    void articleFolderThatMayNotBeWritten()
    {
        BackupRig rig;
        rig.blog.publish(4);
        rig.setStop("testblog", rig.blog.articleAddress(0, rig.origin()));  // articles 1 to 3 are new
        QVERIFY(QDir().mkpath(rig.userFolder() + "/html"));
        const QString folder = rig.userFolder() + "/html";
        if (!setReadOnly(folder, true))
            QSKIP("cannot make a folder read-only here");
        const QStringList lines = rig.backup();
        setReadOnly(folder, false);
        QCOMPARE(lines.count(), 3 + 2);
        // An immutable folder refuses even root; a folder without write permission, its owner.
        const QString reason = QString::fromLatin1(::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
        for (int k = 1; k <= 3; ++k) {
            const QString said = SyntheticBlog::numberedTitle(4 - k, rig.blog.articleTitle(k)) + " 保存失败："
                + rig.blog.articleAddress(k, rig.origin()) + "（无法新建文件（" + reason + "））";
            QVERIFY2(lines.contains(said), qPrintable(lines.join('\n')));
        }
        QVERIFY(lines.contains("有 3 篇文章未能备份，下次备份时会重新下载。"));
        QCOMPARE(rig.stop(), rig.blog.articleAddress(0, rig.origin()));  // not moved
        QCOMPARE(rig.articleFiles(), QStringList{});

        rig.backup();
        QCOMPARE(rig.articleFiles().size(), 3);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
    }
};

QTEST_GUILESS_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
