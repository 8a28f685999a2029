// The disk refuses: a full file system, a config.ini that may not change, an article folder that
// may not be written. Each run finishes, says what failed, and moves no stop address past an
// article that was not saved; once the disk is mended, the next run saves the rest.
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "BackupRig.h"
#include "BackupRun.h"
#include "ProfileFile.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/mount.h>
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

bool anyLineStartsWith(const QStringList &lines, const QString &prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
}

}  // namespace

class TestDiskFaults : public QObject {
    Q_OBJECT
private slots:
    void fullDisk()
    {
        BackupRig rig({.pageSize = 5, .bodyBytes = 60'000});
        rig.blog.publish(12);
        const QString disk = rig.root.filePath("disk");
        QVERIFY(QDir().mkpath(disk));
        if (::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=300k") != 0)
            QSKIP("cannot mount a small file system here");
        struct Unmount {
            QString path;
            ~Unmount() { ::umount2(path.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{disk};

        // A backup root on the small disk: config.ini, index and pages all live there.
        auto backupOn = [&](const QString &root) { return runBackup(root, "testblog", rig.service()); };
        const QStringList lines = backupOn(disk);
        QVERIFY(anyLineStartsWith(lines, "备份失败：") || lines.contains("备份完成！"));
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString &l) { return l.contains("保存失败") || l.contains("备份失败"); }),
                 qPrintable(lines.join('\n')));
        const QString stop = ReadProfileString(disk + "/config.ini", "testblog", "lastURL", "(none)");
        QVERIFY2(stop != rig.blog.newestAddress(rig.origin()), qPrintable(stop));

        // More room, and the next run saves every article.
        QCOMPARE(::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT, "size=20m"), 0);
        const QStringList second = backupOn(disk);
        QVERIFY(second.contains("备份完成！"));
        const QStringList files = QDir(disk + "/testblog/html").entryList(QDir::Files | QDir::Hidden);
        for (int k = 0; k < 12; ++k) {
            bool found = false;
            for (int n = 1; n <= 12 && !found; ++n) {
                const QString title = SyntheticBlog::numberedTitle(n, rig.blog.articleTitle(k));
                const QByteArray bytes = readBytes(disk + "/testblog/html/" + ArticleFileStem(title) + ".html");
                found = bytes == expectedArticlePage(rig.blog.articleContent(k), title);
            }
            QVERIFY2(found, qPrintable(QString::number(k)));
        }
        QCOMPARE(ReadProfileString(disk + "/config.ini", "testblog", "lastURL"), rig.blog.newestAddress(rig.origin()));
    }

    void configThatMayNotChange()
    {
        BackupRig rig;
        rig.blog.publish(3);
        rig.setStop("testblog", "http://old/stop");
        const QString config = rig.root.filePath("config.ini");
        if (!setReadOnly(config, true))
            QSKIP("cannot make a file read-only here");
        const QStringList lines = rig.backup();
        setReadOnly(config, false);
        QVERIFY(lines.contains("备份失败：Unable to write to " + config));
        QCOMPARE(rig.stop(), QStringLiteral("http://old/stop"));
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
        QVERIFY(anyLineStartsWith(lines, SyntheticBlog::numberedTitle(1, rig.blog.articleTitle(3)) + " 保存失败："));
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
