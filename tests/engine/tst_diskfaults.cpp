// The disk refuses: a file larger than the system allows, a config.ini that may not change, an
// article folder that may not be written. Each run finishes, says what failed, and moves no stop
// address past an article that was not saved; once the disk is mended, the next run saves the rest.
#include "BackupRig.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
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

// One whole run of rig's blog in a process of its own, where no file may grow past maxFileBytes
// (the write past it fails, as on a full disk, instead of the signal ending the process).
QStringList backupWithFileSizeLimit(const BackupRig &rig, rlim_t maxFileBytes)
{
    QProcess child;
    child.setChildProcessModifier([maxFileBytes] {
        const rlimit limit{maxFileBytes, maxFileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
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
        const QStringList lines = backupWithFileSizeLimit(rig, rlim_t(indexBefore.size()) + slack);
        if (before == 0) {
            // Every article said with its address and the system's reason, then the count.
            QCOMPARE(lines.size(), 12 + 2);
            for (int k = 0; k < 12; ++k) {
                const QString said = SyntheticBlog::numberedTitle(12 - k, rig.blog.articleTitle(k)) + " 保存失败："
                    + rig.blog.articleAddress(k, rig.origin()) + "（File too large）";
                QVERIFY2(lines.contains(said), qPrintable(said));
            }
            QCOMPARE(lines.mid(12), (QStringList{"有 12 篇文章未能备份，下次备份时会重新下载。", "备份完成！"}));
            // A first run that saved nothing leaves no folder to take for a backup.
            QVERIFY(!QFileInfo::exists(rig.userFolder()));
            QCOMPARE(rig.stop(), QString());
        } else {
            QVERIFY2(lines.last().startsWith("备份失败：无法写入索引页 " + rig.userFolder() + "/testblog.html："),
                     qPrintable(lines.join('\n')));
            QCOMPARE(rig.stop(), stopBefore);
            QVERIFY(rig.index().startsWith(indexBefore));
        }

        // Room again: the next run lists every article once, and moves the stop address to the newest.
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        // The append cut short leaves the row it was writing in the index, cut too, and the
        // next run takes the article for listed: its page is on disk, its row broken.
        const char *cutRow = "an append cut short leaves part of a row in the index";
        QEXPECT_FAIL("the index over the bound", cutRow, Continue);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        QCOMPARE(rig.articleFiles().size(), 12);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QEXPECT_FAIL("the index over the bound", cutRow, Continue);
        QCOMPARE(QString::fromUtf8(rig.index()).count("<tr>"), QString::fromUtf8(rig.index()).count("</tr>"));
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
        for (int k = 1; k <= 3; ++k) {
            const QString said = SyntheticBlog::numberedTitle(4 - k, rig.blog.articleTitle(k)) + " 保存失败："
                + rig.blog.articleAddress(k, rig.origin()) + "（";
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(said); }),
                     qPrintable(said));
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
