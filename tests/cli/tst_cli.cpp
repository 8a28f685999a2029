#include "BackupRig.h"

#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

namespace {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(QUELMARK_CLI), args);
    if (!p.waitForFinished(60'000))
        qFatal("quelmark-cli did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QStringList backupArgs(const BackupRig &rig, const QString &user = QStringLiteral("testblog"))
{
    return {QStringLiteral("--base"), rig.origin(), QStringLiteral("--folder"), rig.root.path(), user};
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void backsUpLikeTheWindowAndContinuesItsBackups()
    {
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(9);
        const Outcome first = cli(backupArgs(rig));
        QCOMPARE(first.code, 0);
        QStringList lines = first.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        for (const ExpectedRow &row : rig.rows(8, 0))
            QVERIFY(lines.contains(row.title));
        QVERIFY(rig.pagesAreExact(rig.rows(8, 0), 8));
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QVERIFY(first.err.isEmpty());  // no progress when standard error is not a terminal

        // The engine (as the window drives it) takes up where the command line stopped.
        rig.blog.publish(2);
        rig.server.clearRequests();
        rig.backup();
        QCOMPARE(rig.requestsTo("/s/blog_"), 2);

        // And the command line after it.
        rig.blog.publish(1);
        rig.server.clearRequests();
        const Outcome third = cli(backupArgs(rig));
        QCOMPARE(third.code, 0);
        QCOMPARE(rig.requestsTo("/s/blog_"), 1);
        QCOMPARE(third.out.split('\n', Qt::SkipEmptyParts).size(), 2);
    }

    // On a terminal, progress goes to standard error and is cleared before each log line.
    void progressOnATerminal()
    {
        if (QStandardPaths::findExecutable("script").isEmpty())
            QSKIP("no script(1) to give the program a terminal");
        BackupRig rig({.pageSize = 2});
        rig.blog.publish(4);
        QStringList command{QStringLiteral(QUELMARK_CLI)};
        command += backupArgs(rig);
        QProcess p;
        p.start("script", {"-qec", command.join(' '), "/dev/null"});
        QVERIFY(p.waitForFinished(60'000));
        const QString screen = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(screen.contains("\r已读列表 1 页，已完成 "), qPrintable(screen));
        QVERIFY(screen.contains("已完成 4/4 篇"));
        QVERIFY(screen.contains("\r\033[K备份完成！"));
    }

    void failuresExitNonZeroWithAMessage()
    {
        BackupRig rig;
        rig.blog.publish(3);
        const QByteArray failing = rig.blog.articlePath(1).toLatin1();
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            if (r.target == failing)
                return Reply::status_(500, "Oops");
            return std::nullopt;
        });
        const Outcome o = cli(backupArgs(rig));
        QCOMPARE(o.code, 1);
        QVERIFY(o.out.contains("2 下载失败："));
        QVERIFY2(o.err.contains("1 篇文章未能备份"), qPrintable(o.err));
    }

    // --images turns the blog's pictures on and remembers it beside lastURL; later runs follow
    // it without the option; --no-images turns them off again.
    void imagesChoiceIsRemembered()
    {
        BackupRig rig({.pageSize = 4, .pictures = true});
        rig.blog.publish(2);  // article 1 shows a missing picture and a page posing as one
        QStringList args = backupArgs(rig);
        args.prepend("--images");
        const Outcome first = cli(args);
        QCOMPARE(first.code, 1);
        QVERIFY(first.out.contains("1 图片下载失败：" + rig.origin() + "/pics/missing.jpg（HTTP status 404）\n"));
        QVERIFY(first.out.contains("有 2 张图片未能下载，页面中保留了它们的网络地址。\n"));
        QVERIFY(first.out.endsWith("备份完成！\n"));
        QVERIFY2(first.err.contains("2 张图片未能下载"), qPrintable(first.err));
        QCOMPARE(readBytes(rig.root.filePath("config.ini")),
                 "[testblog]\r\nimages=1\r\nlastURL=" + rig.blog.newestAddress(rig.origin()).toUtf8() + "\r\n");
        QCOMPARE(rig.requestsTo("/pics/"), 2 * 7 + 2 - 1);  // the shared one once

        rig.blog.publish(1);
        rig.server.clearRequests();
        QCOMPARE(cli(backupArgs(rig)).code, 0);
        QCOMPARE(rig.requestsTo("/pics/"), 7);  // article 2's, less the shared one, and its big one
        QCOMPARE(QDir(rig.userFolder() + "/images").entryList(QDir::Files).size(), 2 * 6 + 1 + 7);

        rig.blog.publish(1);
        rig.server.clearRequests();
        args = backupArgs(rig);
        args.prepend("--no-images");
        QCOMPARE(cli(args).code, 0);
        QCOMPARE(rig.requestsTo("/pics/"), 0);
        QVERIFY(readBytes(rig.root.filePath("config.ini")).startsWith("[testblog]\r\nimages=0\r\n"));

        args.prepend("--images");
        const Outcome both = cli(args);
        QCOMPARE(both.code, 2);
        QVERIFY(both.err.contains("--images or --no-images"));
    }

    void usageAndVersion()
    {
        const Outcome help = cli({"--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains("USER"));
        QVERIFY(help.out.contains("--base"));
        QVERIFY(help.out.contains("--folder"));
        QVERIFY(help.out.contains("--images"));
        QVERIFY(help.out.contains("--no-images"));
        const Outcome version = cli({"--version"});
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("quelmark-cli 1.3.0"));
        QCOMPARE(cli({}).code, 2);
        QCOMPARE(cli({" \t"}).code, 2);
        QTemporaryDir root;
        const Outcome bad = cli({"--folder", root.path(), ".."});
        QCOMPARE(bad.code, 2);
        QVERIFY(!bad.err.isEmpty());
    }

    void secondBackupOfTheSameUserIsRefused()
    {
        BackupRig rig;
        rig.blog.publish(1);
        QVERIFY(QDir().mkpath(rig.userFolder()));
        QLockFile held(rig.userFolder() + "/.quelmark.lock");
        QVERIFY(held.tryLock(0));
        const Outcome o = cli(backupArgs(rig));
        QCOMPARE(o.code, 3);
        QVERIFY2(o.err.contains("另一个备份正在进行"), qPrintable(o.err));
        QCOMPARE(rig.server.requestCount(), 0);
        held.unlock();
        QCOMPARE(cli(backupArgs(rig)).code, 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
