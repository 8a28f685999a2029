#include "BackupRig.h"
#include "TestAuthority.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// Whether the process pid has ended (gone, or a zombie its parent has not yet reaped); not for
// a pid of 0, a program not yet started.
bool hasEnded(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;  // the state follows the command's name
    return state >= 2 && state < line.size() && line[state] == 'Z';
}

struct Outcome {
    int code = -1;
    QString out;
    QString err;
    QByteArray rawOut;
    QByteArray rawErr;
};

Outcome run(const QString &program, const QStringList &args,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60'000))
        qFatal("quelmark-cli did not finish");
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    return {p.exitCode(), QString::fromUtf8(out), QString::fromUtf8(err), out, err};
}

Outcome cli(const QStringList &args) { return run(QStringLiteral(QUELMARK_CLI), args); }

// Standard output after the run's first line, which names the blog's address and when the run
// started (within the last ten minutes); what is wrong with that line instead, when it is not so.
QString afterHead(const QString &out, const QString &blog)
{
    static const QRegularExpression head(uR"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) 开始备份 (\S+)\n)"_s);
    const QRegularExpressionMatch m = head.match(out);
    if (!m.hasMatch())
        return u"(no first line naming the blog) "_s + out;
    const QDateTime at = QDateTime::fromString(m.captured(1), u"yyyy-MM-dd HH:mm:ss"_s);
    const qint64 ago = at.secsTo(QDateTime::currentDateTime());
    if (m.captured(2) != blog || ago < 0 || ago > 600)
        return u"(first line: "_s + m.captured(0).trimmed() + u") "_s + out;
    return out.mid(m.capturedLength());
}

// Whether this process may make a mount namespace of its own and mount in it (root, and a
// system that lets it).
bool canMountPrivately()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
        return false;
    QProcess p;
    p.start("unshare", {"--mount", "--fork", "sh", "-c", "mount -t tmpfs none /mnt"});
    return p.waitForFinished(10'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The command that runs program with args where folder cannot be written: its mode says so, and
// for root, whom modes do not stop, a read-only bind mount in a mount namespace of its own.
QStringList withReadOnlyFolder(const QString &folder, const QString &program, const QStringList &args)
{
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (::geteuid() != 0)
        return QStringList{program} + args;
    return QStringList{
               "unshare", "--mount", "--fork",
               "sh",      "-c",      R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@")",
               "sh",      folder,    program}
    + args;
}

QStringList backupArgs(const BackupRig &rig, const QString &user = QStringLiteral("testblog"))
{
    return {QStringLiteral("--base"), rig.origin(), QStringLiteral("--folder"), rig.root.path(), user};
}

// How quelmark-cli ended under a bound of the system (setrlimit), with its log's lines.
struct Bounded {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QStringList lines;     // standard output's
    QStringList failures;  // standard error's
};

// quelmark-cli run with args under a bound of bytes on one resource, as a shell's ulimit leaves
// it: the file-size signal at its default, whatever this test ignores.
Bounded cliUnder(decltype(RLIMIT_AS) resource, rlim_t bytes, const QStringList &args, int waitMs)
{
    QProcess p;
    p.setChildProcessModifier([resource, bytes] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{bytes, bytes};
        ::setrlimit(resource, &limit);
    });
    p.start(QStringLiteral(QUELMARK_CLI), args);
    Bounded b;
    b.finished = p.waitForFinished(waitMs);
    b.status = p.exitStatus();
    b.code = p.exitCode();
    b.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    b.failures = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return b;
}

// The characters a terminal acts on or that reorder what follows, found raw in bytes (a line
// break ends each line and does not count).
QString rawControls(const QByteArray &bytes)
{
    QString found;
    for (const QChar c : QString::fromUtf8(bytes)) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F);
        const bool bidi
            = u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (control || bidi)
            found += QStringLiteral("U+%1 ").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return found;
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void backsUpLikeTheWindowAndContinuesItsBackups()
    {
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(9);
        const Outcome first = cli(backupArgs(rig));
        QCOMPARE(first.code, 0);
        const QString blog = rig.origin() + "/testblog";
        QStringList lines = afterHead(first.out, blog).split('\n', Qt::SkipEmptyParts);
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
        QCOMPARE(afterHead(third.out, blog).split('\n', Qt::SkipEmptyParts).size(), 2);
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
        // What went wrong, once each, on standard error only: "quelmark-cli … >/dev/null" shows it.
        QCOMPARE(o.err,
                 "2 下载失败：" + rig.origin() + rig.blog.articlePath(1) + "（HTTP 状态码 500）\n"
                     + u"有 1 篇文章未能备份，下次备份时会重新下载。\n"_s);
        QStringList log = afterHead(o.out, rig.origin() + "/testblog").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(log.takeLast(), u"备份完成，但有 1 篇文章未能备份（见上面的说明）。"_s);
        log.sort();
        QStringList titles{rig.row(2, 1).title, rig.row(0, 3).title};
        titles.sort();
        QCOMPARE(log, titles);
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
        QVERIFY(first.err.contains("1 图片下载失败：" + rig.origin() + "/pics/missing.jpg（HTTP 状态码 404）\n"));
        QVERIFY(first.err.endsWith("有 2 张图片未能下载，页面中保留了它们的网络地址。\n"));
        QCOMPARE(first.err.count("张图片未能下载"), 1);
        QCOMPARE(first.err.count('\n'), 3);  // the two pictures, then their count
        QVERIFY(first.out.endsWith("\n备份完成，但有 2 张图片未能下载（见上面的说明）。\n"));
        // The pictures' lines are on standard error alone; standard output counts them at its end.
        QVERIFY2(!first.out.left(first.out.lastIndexOf("备份完成")).contains("图片"), qPrintable(first.out));
        // Beside them, the day the run read the whole list (see docs/usage.md).
        QCOMPARE(readBytes(rig.root.filePath("config.ini")),
                 "[testblog]\r\nimages=1\r\nlastURL=" + rig.blog.newestAddress(rig.origin()).toUtf8()
                     + "\r\nlistChecked=" + QDate::currentDate().toString(Qt::ISODate).toLatin1() + "\r\n");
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
        QCOMPARE(both.err, "quelmark-cli: --images 和 --no-images 只能给出其中一个\n");
    }

    // The export's choice and its pictures' address are remembered for the blog; an empty
    // address forgets it, and the pictures name their own addresses again.
    void wordpressChoiceIsRemembered()
    {
        BackupRig rig({.pageSize = 4, .pictures = true});
        rig.blog.publish(1);
        const QString config = rig.root.filePath("config.ini");
        const QString exported = rig.userFolder() + "/testblog.wordpress.xml";
        QCOMPARE(cli(QStringList{"--images", "--wordpress", "--wordpress-pictures", " https://example.org/pics "}
                     + backupArgs(rig))
                     .code,
                 0);
        QVERIFY(readBytes(config).contains("\r\nwordpress=1\r\n"));
        QVERIFY(readBytes(config).contains("\r\nwordpressPictures=https://example.org/pics\r\n"));
        QCOMPARE(readBytes(exported).count("<wp:attachment_url><![CDATA[https://example.org/pics/"), 7);

        QCOMPARE(cli(QStringList{"--wordpress-pictures="} + backupArgs(rig)).code, 0);
        QVERIFY(!readBytes(config).contains("wordpressPictures"));
        QCOMPARE(readBytes(exported).count("<wp:attachment_url><![CDATA[" + rig.origin().toUtf8() + "/pics/"), 7);

        rig.blog.publish(1);
        QCOMPARE(cli(QStringList{"--no-wordpress", "--no-images"} + backupArgs(rig)).code, 0);
        QVERIFY(readBytes(config).contains("\r\nwordpress=0\r\n"));
        QCOMPARE(readBytes(exported).count("<wp:post_type><![CDATA[post]]></wp:post_type>"), 1);
    }

    void usageAndVersion()
    {
        // The help is in the log's language, every option in it, each with its words.
        for (const QString &asked : {u"--help"_s, u"-h"_s}) {
            const Outcome help = cli({asked});
            QCOMPARE(help.code, 0);
            QVERIFY(help.err.isEmpty());
            QVERIFY2(help.out.startsWith(u"用法：quelmark-cli [选项] 用户名\n"_s), qPrintable(help.out));
            for (const QString &option :
                 {u"--folder <文件夹> "_s, u"--base <地址> "_s, u"--images "_s, u"--no-images "_s, u"--catalogue "_s,
                  u"--no-catalogue "_s, u"--local-links "_s, u"--no-local-links "_s, u"--epub "_s, u"--no-epub "_s,
                  u"-h, --help "_s, u"-v, --version "_s}) {
                const qsizetype at = help.out.indexOf("\n  " + option);
                QVERIFY2(at >= 0, qPrintable(option));
                const QString words = help.out.mid(at + 3 + option.size()).section('\n', 0, 0).trimmed();
                QVERIFY2(words.size() > 3 && words.front().unicode() >= 0x80, qPrintable(option + words));
            }
            for (const char *english : {"Usage", "Options:", "Arguments:", "Displays", "help-all"})
                QVERIFY2(!help.out.contains(QLatin1String(english)), english);
            for (const QString &line : help.out.split('\n')) {
                qsizetype columns = 0;  // a Chinese character takes two on a terminal
                for (const QChar c : line)
                    columns += c.unicode() >= 0x1100 ? 2 : 1;
                QVERIFY2(columns <= 80, qPrintable(line));
            }
        }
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

    // A usage error: what is wrong, in the log's language, and a hint to --help on standard
    // error, exit 2.
    void usageErrorsExitTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "taqing"} << u"没有 --frobnicate 这个选项"_s;
        QTest::newRow("unknown short option") << QStringList{"-x", "taqing"} << u"没有 -x 这个选项"_s;
        QTest::newRow("folder without a value") << QStringList{"taqing", "--folder"} << u"--folder 后面少了它的值"_s;
        QTest::newRow("base without a value") << QStringList{"taqing", "--base"} << u"--base 后面少了它的值"_s;
        QTest::newRow("a switch with a value") << QStringList{"--images=1", "taqing"} << u"--images 不带值"_s;
    }
    void usageErrorsExitTwo()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Outcome o = cli(args);
        QCOMPARE(o.code, 2);
        QVERIFY(o.out.isEmpty());
        QCOMPARE(o.err, u"quelmark-cli: 命令行有误（%1）。用法见 quelmark-cli --help。\n"_s.arg(message));
    }

    // A run killed after it saved some articles and before it listed them: the next run lists
    // those (once, in a block of their own) and saves nothing twice, even with new articles
    // that move every number.
    void runKilledBeforeItsIndexRows()
    {
        BackupRig rig({.pageSize = 5, .delayMs = 100});
        rig.blog.publish(30);
        QProcess killed;
        killed.start(QStringLiteral(QUELMARK_CLI), backupArgs(rig));
        QVERIFY(killed.waitForStarted());
        QByteArray out;
        while (out.count('\n') < 1 + 3 && killed.waitForReadyRead(20'000))  // the first line, then three articles
            out += killed.readAllStandardOutput();
        killed.kill();  // SIGKILL: no chance to finish anything
        killed.waitForFinished();
        const int saved = int(rig.articleFiles().size());
        QVERIFY2(saved >= 3 && saved < 30, qPrintable(QString::number(saved)));
        QVERIFY(!rig.index().contains("<tr>"));

        rig.blog.publish(3);
        const Outcome next = cli(backupArgs(rig));
        QCOMPARE(next.code, 0);
        const QString log = afterHead(next.out, rig.origin() + "/testblog");
        QVERIFY2(log.startsWith(QStringLiteral("上次备份没有完成：它保存的 %1 篇文章已补入目录。\n").arg(saved)),
                 qPrintable(log.left(200)));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        QVERIFY(!QFileInfo::exists(rig.userFolder() + "/.quelmark-saved"));
    }

    // Ctrl+C or SIGTERM: one line on standard error, and the process ends by that signal, as a
    // shell expects. A first run stopped before it saved anything leaves nothing behind (no empty
    // html/, no empty index page, no lock); one stopped later keeps its pages and lets its lock
    // go, and the next run lists what it saved.
    void anInterruptedRunEndsWithOneLine_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("savedFirst");  // the articles to wait for before the signal
        QTest::newRow("Ctrl+C at the home page") << int(SIGINT) << 0;
        QTest::newRow("SIGTERM at the home page") << int(SIGTERM) << 0;
        QTest::newRow("Ctrl+C after three articles") << int(SIGINT) << 3;
        QTest::newRow("SIGTERM after three articles") << int(SIGTERM) << 3;
    }
    void anInterruptedRunEndsWithOneLine()
    {
        QFETCH(int, sig);
        QFETCH(int, savedFirst);
        BackupRig rig({.pageSize = 5, .delayMs = 300});
        // Held until the signal has been sent: the home page, when the run is to be stopped there,
        // else every article after the first savedFirst asked for (a loaded machine would let the
        // run save all of them before the signal).
        std::atomic<bool> homeAsked = false, held = true;
        std::atomic<int> articlesAsked = 0;
        rig.tamper = [&](const Request &r, Reply &) {
            const bool home = r.target == "/testblog";
            homeAsked = homeAsked || home;
            const bool laterArticle = r.target.contains("/s/blog_") && ++articlesAsked > savedFirst;
            if (savedFirst == 0 ? !home : !laterArticle)
                return;
            for (int i = 0; held && i < 3'000; ++i)
                QThread::msleep(10);
        };
        rig.blog.publish(30);
        QProcess p;
        p.start(QStringLiteral(QUELMARK_CLI), backupArgs(rig));
        QVERIFY(p.waitForStarted());
        QByteArray out;
        if (savedFirst == 0)
            QTRY_VERIFY_WITH_TIMEOUT(homeAsked, 20'000);
        out += p.readAllStandardOutput();
        while (out.count('\n') < 1 + savedFirst && p.waitForReadyRead(20'000))
            out += p.readAllStandardOutput();
        // A worker counts its article saved just after its line: let the third one get there.
        if (savedFirst > 0)
            QThread::msleep(100);
        ::kill(pid_t(p.processId()), sig);
        const auto letGo = qScopeGuard([&] { held = false; });
        QVERIFY(p.waitForFinished(20'000));
        held = false;  // the run has ended: the next one is served as the blog is
        out += p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), sig);
        const QString by = sig == SIGINT ? u"Ctrl+C"_s : u"SIGTERM"_s;
        if (savedFirst == 0) {
            QCOMPARE(err, u"备份被 %1 中断，没有保存新的文章。\n"_s.arg(by));
            QCOMPARE(afterHead(QString::fromUtf8(out), rig.origin() + "/testblog"), QString());
            QCOMPARE(QDir(rig.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
            return;
        }
        const QRegularExpressionMatch said
            = QRegularExpression(
                  u"^备份被 %1 中断：已保存的 (\\d+) 篇文章下次备份时列入目录，其余的那时再下载。\n$"_s.arg(
                      QRegularExpression::escape(by)))
                  .match(err);
        QVERIFY2(said.hasMatch(), qPrintable(err));
        QVERIFY(said.captured(1).toInt() >= savedFirst);
        QVERIFY(rig.articleFiles().size() >= said.captured(1).toInt());
        QVERIFY(rig.articleFiles().size() < 30);
        QVERIFY(!QFileInfo::exists(rig.userFolder() + "/.quelmark.lock"));
        const Outcome next = cli(backupArgs(rig));
        QCOMPARE(next.code, 0);
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // A run that cannot start for a reason other than its words (here: its lock file cannot be
    // made, as on a full disk) is a failed run, not a usage error.
    void aRunThatCannotStartExitsOne()
    {
        QTemporaryDir root;
        writeBytes(root.filePath("taqing"), "a file where the blog's folder goes");
        const Outcome o = cli({"--base", "http://127.0.0.1:1/", "--folder", root.path(), "taqing"});
        QCOMPARE(o.code, 1);
        QCOMPARE(o.err, "quelmark-cli: 无法在 " + root.filePath("taqing") + " 中备份（Not a directory）。\n");
        QCOMPARE(afterHead(o.out, "http://127.0.0.1:1/taqing"), QString());
    }

    // A backup folder the user may not write: the folder and the system's reason, in words a
    // user knows, and nothing made.
    void aFolderThatCannotBeWrittenSaysSo()
    {
        BackupRig rig;
        rig.blog.publish(1);
        QTemporaryDir root;
        QStringList command = withReadOnlyFolder(root.path(), QStringLiteral(QUELMARK_CLI),
                                                 {"--base", rig.origin(), "--folder", root.path(), "testblog"});
        const Outcome o = run(command.takeFirst(), command);
        QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(o.code, 1);
        const QString reason = ::geteuid() == 0 ? u"Read-only file system"_s : u"Permission denied"_s;
        QCOMPARE(o.err, "quelmark-cli: 无法在 " + root.path() + " 中备份（" + reason + "）。\n");
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(rig.server.requestCount(), 0);
    }

    // A blog's address pasted whole backs up its user name, and says which; a name no blog has
    // is refused before anything is made or asked.
    void aPastedAddressIsUnderstood()
    {
        BackupRig rig;
        rig.blog.publish(2);
        const Outcome o = cli(backupArgs(rig, rig.origin() + "/testblog/?from=search#top"));
        QCOMPARE(o.code, 0);
        QVERIFY2(afterHead(o.out, rig.origin() + "/testblog").startsWith("按用户名 testblog 备份。\n"),
                 qPrintable(o.out));
        QVERIFY(o.out.endsWith("\n备份完成！\n"));
        QCOMPARE(rig.articleFiles().size(), 2);
        QCOMPARE(rig.requestsTo("/testblog"), 1);

        rig.server.clearRequests();
        const Outcome refused = cli(backupArgs(rig, "my blog"));
        QCOMPARE(refused.code, 2);
        QVERIFY(refused.out.isEmpty());
        QCOMPARE(refused.err, u"quelmark-cli: 用户名“my blog”中有空格，博客的用户名里不会有它，没有备份。\n"_s);
        QCOMPARE(rig.server.requestCount(), 0);
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"testblog"});
    }

    // A name in Chinese goes out as a browser sends what its address bar shows (UTF-8,
    // percent-encoded), every header as ever; the log says which name it took and what it
    // fetched, and the name typed either way is one blog, in one folder.
    void aNameInChineseIsSentPercentEncoded_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("named");  // the log says which name it took
        QTest::newRow("typed") << u"塔晴"_s << true;
        QTest::newRow("pasted") << u"http://blog.sina.com.cn/塔晴"_s << true;
        QTest::newRow("encoded") << u"%E5%A1%94%E6%99%B4"_s << false;
    }
    void aNameInChineseIsSentPercentEncoded()
    {
        QFETCH(QString, typed);
        QFETCH(bool, named);
        const QString encoded = u"%E5%A1%94%E6%99%B4"_s;
        BackupRig rig({.userName = encoded});
        rig.blog.publish(2);
        const Outcome o = cli(backupArgs(rig, typed));
        QCOMPARE(o.code, 0);
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        const QString log = afterHead(o.out, rig.origin() + '/' + encoded);
        QCOMPARE(log.startsWith(u"按用户名 %1 备份。\n"_s.arg(encoded)), named);
        QVERIFY(log.endsWith(u"\n备份完成！\n"_s));
        const QList<Request> seen = rig.server.requests();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen[0].raw, expectedRequest("/" + encoded.toLatin1(), rig.server.port()));
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{encoded});
        QCOMPARE(rig.articleFiles(encoded).size(), 2);
    }

    // A "%" that begins no escape goes out as one ("%25"), so that the request's address is
    // well-formed, and the name typed either way is one blog, in one folder; valid escapes go out
    // as typed. Escapes that make no text name no blog: a usage error, the service not asked.
    void aStrayPercentIsSentEncoded_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");  // the name as the request sends it; empty: refused
        QTest::addColumn<QString>("refusal");
        const QString cutShort = u"用户名“%1”中的百分号编码拼不成文字，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a stray percent") << u"a%zz"_s << u"a%25zz"_s << QString();
        QTest::newRow("a percent at the end") << u"50%"_s << u"50%25"_s << QString();
        QTest::newRow("a percent and one digit") << u"a%4"_s << u"a%254"_s << QString();
        QTest::newRow("the percent encoded") << u"a%25zz"_s << u"a%25zz"_s << QString();
        QTest::newRow("lower-case escapes") << u"%e5%a1%94"_s << u"%e5%a1%94"_s << QString();
        QTest::newRow("a character cut short") << u"%E4%B8"_s << QString() << cutShort.arg(u"%E4%B8"_s);
        QTest::newRow("cut short, in an address")
            << u"http://blog.sina.com.cn/ab%E4%B8"_s << QString() << cutShort.arg(u"ab%E4%B8"_s);
        const QString unseen = u"用户名“%1”中的百分号编码是看不见的字符 U+%2，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a NUL escaped") << u"a%00b"_s << QString() << unseen.arg(u"a%00b"_s, u"0000"_s);
        QTest::newRow("a line feed escaped") << u"a%0Ab"_s << QString() << unseen.arg(u"a%0Ab"_s, u"000A"_s);
        QTest::newRow("a DEL escaped") << u"a%7f"_s << QString() << unseen.arg(u"a%7f"_s, u"007F"_s);
        QTest::newRow("a C1 control escaped") << u"a%C2%85"_s << QString() << unseen.arg(u"a%C2%85"_s, u"0085"_s);
    }
    void aStrayPercentIsSentEncoded()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, refusal);
        BackupRig rig({.userName = sent.isEmpty() ? u"testblog"_s : sent});
        rig.blog.publish(2);
        const Outcome o = cli(backupArgs(rig, typed));
        if (sent.isEmpty()) {
            QCOMPARE(o.code, 2);
            QCOMPARE(o.err, u"quelmark-cli: "_s + refusal + '\n');
            QCOMPARE(rig.server.requestCount(), 0);
            QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
            return;
        }
        QCOMPARE(o.code, 0);
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        QVERIFY(o.out.endsWith(u"\n备份完成！\n"_s));
        const QList<Request> seen = rig.server.requests();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen[0].raw, expectedRequest("/" + sent.toLatin1(), rig.server.port()));
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{sent});
        QCOMPARE(rig.articleFiles(sent).size(), 2);
    }

    // A refused name, or choices that contradict each other, is a usage error before anything
    // is made: the folder asked for stays unmade and the service is not asked.
    void usageErrorsMakeNoFolder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("a space") << QStringList{"my blog"}
                                 << u"用户名“my blog”中有空格，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("a program file's name")
            << QStringList{"config.ini"} << u"用户名“config.ini”与程序自己的文件同名，不能用作文件夹名。"_s;
        QTest::newRow("300 bytes") << QStringList{QString(300, u'a')} << u"用户名太长，无法用作文件夹名。"_s;
        QTest::newRow("a parent piece") << QStringList{"../x"}
                                        << u"用户名“../x”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。"_s;
        QTest::newRow("an article's address")
            << QStringList{"http://blog.sina.com.cn/s/blog_123.html"}
            << u"“http://blog.sina.com.cn/s/blog_123.html”是博客里的一页，不是博客的首页地址：请输入首页的地址（blog.sina.com.cn/用户名）或用户名。"_s;
        QTest::newRow("another host")
            << QStringList{"http://blog.sina.com.cn.evil.example/x"}
            << u"“http://blog.sina.com.cn.evil.example/x”不是新浪博客的地址，请输入博客的用户名或它的博客地址。"_s;
        QTest::newRow("pictures on and off")
            << QStringList{"--images", "--no-images", "testblog"} << u"--images 和 --no-images 只能给出其中一个"_s;
        QTest::newRow("the export on and off") << QStringList{"--wordpress", "--no-wordpress", "testblog"}
                                               << u"--wordpress 和 --no-wordpress 只能给出其中一个"_s;
        for (const QString &pictures :
             {u"http://example.org/my pics"_s, u"javascript:alert(1)//"_s, u"file:///home/me/images"_s,
              u"/srv/images"_s, u"ftp://example.org/images/"_s, u"https://example.org/images?x=1"_s,
              u"https://example.org/images#top"_s, u"http:///images"_s, u"https://example.org/%zz/"_s,
              u"https://example.org/\"images\""_s})
            QTest::newRow(qPrintable(u"pictures at "_s + pictures))
                << QStringList{"--wordpress", "--wordpress-pictures", pictures, "testblog"}
                << u"--wordpress-pictures 要的是 http 或 https 的网址（不带 ? 或 #）："_s + pictures;
        QTest::newRow("pictures at an address with a password")
            << QStringList{"--wordpress", "--wordpress-pictures", "http://me:secret@example.org/pics/", "testblog"}
            << u"--wordpress-pictures 中不能有用户名或密码：http://example.org/pics/"_s;
        // A --base after the rig's own: the last one counts.
        QTest::newRow("a base on ftp") << QStringList{
            "--base", "ftp://127.0.0.1/",
            "testblog"} << u"--base 的值“ftp://127.0.0.1/”不是 http 或 https 地址（例如 http://blog.sina.com.cn/）"_s;
        QTest::newRow("a base without a scheme")
            << QStringList{"--base", "blog.sina.com.cn", "testblog"}
            << u"--base 的值“blog.sina.com.cn”不是 http 或 https 地址（例如 http://blog.sina.com.cn/）"_s;
        QTest::newRow("a base without a host")
            << QStringList{"--base", "http://", "testblog"}
            << u"--base 的值“http://”不是 http 或 https 地址（例如 http://blog.sina.com.cn/）"_s;
        QTest::newRow("a base with a password")
            << QStringList{"--base", "http://me:secret@127.0.0.1/", "testblog"}
            << u"--base 的值“http://me:secret@127.0.0.1/”中有用户名或密码，不能用作博客服务的地址"_s;
        QTest::newRow("a base with a query")
            << QStringList{"--base", "http://127.0.0.1/?blog=", "testblog"}
            << u"--base 的值“http://127.0.0.1/?blog=”中有“?”或“#”后的部分，接上用户名就不是博客的地址了"_s;
    }
    void usageErrorsMakeNoFolder()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        BackupRig rig;
        rig.blog.publish(1);
        const QString folder = rig.root.path() + "/new/backups";
        const Outcome o = cli(QStringList{"--base", rig.origin(), "--folder", folder} + args);
        QCOMPARE(o.code, 2);
        QCOMPARE(o.err, "quelmark-cli: " + error + "\n");
        QVERIFY(o.out.isEmpty());
        QVERIFY2(!QFileInfo::exists(rig.root.path() + "/new"), "the folder was made");
        QCOMPARE(rig.server.requestCount(), 0);
    }

    // A mirror on https whose certificate the system does not trust: the reason in one line,
    // status 1, nothing made, and nothing asked over plain http instead.
    void anUntrustedMirrorOnHttpsSaysWhy()
    {
        const TestAuthority authority(QStringLiteral("An authority the system does not know"));
        BackupRig rig({}, authority.issue({QStringLiteral("127.0.0.1")}));
        rig.blog.publish(1);
        const QString base = rig.server.secureOrigin() + "/";
        const Outcome o = cli({"--base", base, "--folder", rig.root.path(), "testblog"});
        QCOMPARE(o.code, 1);
        QCOMPARE(
            o.err,
            u"备份失败：博客首页下载失败：%1testblog（SSL certificate problem: unable to get local issuer certificate）\n"_s
                .arg(base));
        QCOMPARE(afterHead(o.out, base + "testblog"), QString());
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(rig.server.requestCount(), 0);
    }

    // With no service to reach, the failure is said once, and a first run leaves nothing behind;
    // a blog backed up before keeps its folder and index page as they were.
    void aFailedFirstRunLeavesNothing()
    {
        QTemporaryDir root;
        const QStringList args{"--base", "http://127.0.0.1:1/", "--folder", root.path(), "taqing"};
        const Outcome o = cli(args);
        QCOMPARE(o.code, 1);
        QVERIFY2(o.err.startsWith(u"备份失败：博客首页下载失败：http://127.0.0.1:1/taqing（"_s), qPrintable(o.err));
        QCOMPARE(o.err.count('\n'), 1);
        QCOMPARE(afterHead(o.out, "http://127.0.0.1:1/taqing"), QString());
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        BackupRig rig;
        rig.blog.publish(1);
        QCOMPARE(cli(backupArgs(rig)).code, 0);
        const QByteArray index = rig.index();
        const Outcome later = cli({"--base", "http://127.0.0.1:1/", "--folder", rig.root.path(), "testblog"});
        QCOMPARE(later.code, 1);
        QVERIFY(rig.index().startsWith(index));
        QCOMPARE(rig.articleFiles().size(), 1);
    }

    // A blog the service shows only to its logged-in author, by its notice or a redirect to its
    // login page, on the home page or a list page: the run fails with the line that says how to
    // give the login, exits 1 and leaves nothing of a first run.
    void aBlogOpenOnlyToItsAuthorExitsOne_data()
    {
        QTest::addColumn<bool>("home");      // else the first list page
        QTest::addColumn<bool>("redirect");  // else the notice
        QTest::newRow("notice on the home page") << true << false;
        QTest::newRow("notice on the list page") << false << false;
        QTest::newRow("home page sent to the login page") << true << true;
        QTest::newRow("list page sent to the login page") << false << true;
    }
    void aBlogOpenOnlyToItsAuthorExitsOne()
    {
        QFETCH(bool, home);
        QFETCH(bool, redirect);
        BackupRig rig;
        rig.blog.publish(3);
        const QString base = rig.origin() + u'/';
        rig.tamper = [&](const Request &r, Reply &reply) {
            if (home != r.target.startsWith("/s/articlelist_")) {
                reply = redirect ? Reply::redirect(302, "http://login.sina.com.cn/sso/login.php")
                                 : Reply::ok(fixture(u"author-only.html"_s, base, u"testblog"_s).toUtf8());
            }
        };
        const Outcome o = cli(backupArgs(rig));
        QCOMPARE(o.code, 1);
        const QString at = home ? base + u"testblog"_s : base + u"s/articlelist_1234567890_0_1.html"_s;
        QCOMPARE(o.err,
                 u"博客服务要求登录才能查看："_s + at
                     + u"\n备份失败：博客只对已登录的博主本人开放，请用 --cookies FILE 或 "
                       u"--cookies-from-browser firefox 给出博主的登录，或先在浏览器中登录博客。\n"_s);
        QCOMPARE(afterHead(o.out, base + u"testblog"_s), QString());
        QCOMPARE(rig.server.requestCount(), home ? 1 : 2);
        QCOMPARE(QDir(rig.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Titles come from the network: what a terminal would act on is shown escaped.
    void titlesReachTheTerminalEscaped_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("escape sequences, bell, delete, right-to-left override")
            << u"A\x1b[2J\x07"
               "B\x7f"
               "C\u202Egnp.exe\u009B"
               "31mD"_s
            << u"A\\x1b[2J\\x07B\\x7fC\\u202egnp.exe\\u009b31mD"_s;
        QTest::newRow("tab, line breaks, NUL") << u"a\tb\nc\rd\0e\x01"
                                                  "f"_s
                                               << u"a\\tb\\nc\\rd\\x00e\\x01f"_s;
        QTest::newRow("bidirectional controls")
            << u"x\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069y"_s
            << u"x\\u200e\\u200f\\u061c\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069y"_s;
        QTest::newRow("backslashes doubled only where they would read as an escape")
            << u"C:\\new \\x \\u \\\\y \\z \\\x1b \\"_s << u"C:\\\\new \\\\x \\\\u \\\\\\y \\z \\\\\\x1b \\"_s;
        QTest::newRow("plain text unchanged") << u"日记 – 2009 «α»"_s << u"日记 – 2009 «α»"_s;
    }
    void titlesReachTheTerminalEscaped()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        BackupRig rig;
        rig.blog.publish(1);
        rig.blog.retitle(0, title);
        const Outcome o = cli(backupArgs(rig));
        QCOMPARE(o.code, 0);
        QCOMPARE(rawControls(o.rawOut), QString());
        QCOMPARE(rawControls(o.rawErr), QString());
        QCOMPARE(afterHead(o.out, rig.origin() + "/testblog"), "1 " + shown + u"\n备份完成！\n"_s);
    }

    // --folder makes the folder, with its parents, as wget -P does.
    void makesTheFolderItIsGiven()
    {
        BackupRig rig;
        rig.blog.publish(2);
        const QString folder = rig.root.filePath("nightly/blog backups");
        const Outcome o = cli({"--base", rig.origin(), "--folder", folder, "testblog"});
        QCOMPARE(o.code, 0);
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        QCOMPARE(QDir(folder + "/testblog/html").entryList(QDir::Files | QDir::Hidden).size(), 2);
        QVERIFY(readBytes(folder + "/config.ini").contains("lastURL"));
    }

    // A folder that cannot be made is a usage error with the folder and the reason.
    void aFolderThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("under");
        QTest::newRow("a file") << "file";
        QTest::newRow("below a file") << "file/backups";
    }
    void aFolderThatCannotBeMade()
    {
        QFETCH(QString, under);
        BackupRig rig;
        rig.blog.publish(1);
        writeBytes(rig.root.filePath("file"), "not a folder");
        const QString folder = rig.root.filePath(under);
        const Outcome o = cli({"--base", rig.origin(), "--folder", folder, "testblog"});
        QCOMPARE(o.code, 2);
        QVERIFY(o.out.isEmpty());
        QVERIFY2(o.err.startsWith("quelmark-cli: ") && o.err.contains(folder + "（"), qPrintable(o.err));
        QCOMPARE(o.err.count('\n'), 1);
        QCOMPARE(rig.server.requestCount(), 0);
        QCOMPARE(readBytes(rig.root.filePath("file")), QByteArray("not a folder"));
    }

    // Without --folder, a copy whose folder it cannot write keeps its backups in the user's data
    // folder and says so once on standard error; a copy run where it was unpacked keeps them beside
    // itself and says nothing.
    void installedCopyNamesItsDataFolder_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << true;
        QTest::newRow("portable") << false;
    }
    void installedCopyNamesItsDataFolder()
    {
        QFETCH(bool, installed);
        if (installed && ::geteuid() == 0 && !canMountPrivately())
            QSKIP("running as root without mount namespaces: no folder here is read-only to this test");
        BackupRig rig;
        rig.blog.publish(2);
        QTemporaryDir programFolder;
        QTemporaryDir data;
        const QString program = programFolder.filePath("quelmark-cli");
        QVERIFY(QFile::copy(QStringLiteral(QUELMARK_CLI), program));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.path());
        const QStringList args{"--base", rig.origin(), "testblog"};
        QStringList command
            = installed ? withReadOnlyFolder(programFolder.path(), program, args) : QStringList{program} + args;
        const Outcome o = run(command.takeFirst(), command, env);
        QFile::setPermissions(programFolder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(o.code, 0);
        QCOMPARE(afterHead(o.out, rig.origin() + "/testblog").split('\n', Qt::SkipEmptyParts).size(), 3);
        const QString backups = installed ? data.filePath("quelmark") : programFolder.path();
        QCOMPARE(o.err, installed ? u"quelmark-cli: 备份和配置文件保存在："_s + backups + '\n' : QString());
        QCOMPARE(QDir(backups + "/testblog/html").entryList(QDir::Files | QDir::Hidden).size(), 2);
        QVERIFY(readBytes(backups + "/config.ini").contains("lastURL"));
        if (installed)
            QVERIFY(!QFile::exists(programFolder.filePath("config.ini")));
    }

    // The program as built, without --folder: its backups go to the user's data folder, where
    // "rm -rf build" cannot take them, and it says so.
    void theBuiltCopyKeepsItsBackupsOutsideTheBuildFolder()
    {
        BackupRig rig;
        rig.blog.publish(2);
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.path());
        const Outcome o = run(QStringLiteral(QUELMARK_CLI), {"--base", rig.origin(), "testblog"}, env);
        QCOMPARE(o.code, 0);
        const QString backups = data.filePath("quelmark");
        QCOMPARE(o.err, u"quelmark-cli: 备份和配置文件保存在："_s + backups + '\n');
        QCOMPARE(QDir(backups + "/testblog/html").entryList(QDir::Files).size(), 2);
        const QString programFolder = QFileInfo(QStringLiteral(QUELMARK_CLI)).absolutePath();
        QVERIFY(!QFileInfo::exists(programFolder + "/config.ini"));
        QVERIFY(!QFileInfo::exists(programFolder + "/testblog"));
    }

    // Without /proc (a container or chroot that does not mount it) article pages are still
    // saved whole, and no hidden part file is left beside them.
    void savesPagesWithoutProc()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizers read their options and the process's threads from /proc; the plain build runs this");
#endif
        if (!canMountPrivately())
            QSKIP("needs root and a mount namespace of its own (unshare --mount) to hide /proc");
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(9);
        QStringList command{"unshare", "--mount",
                            "--fork",  "sh",
                            "-c",      R"(mount -t tmpfs none /proc && test ! -e /proc/self/fd && exec "$@")",
                            "sh",      QStringLiteral(QUELMARK_CLI)};
        command += backupArgs(rig);
        const Outcome o = run(command.takeFirst(), command);
        QVERIFY2(o.code == 0, qPrintable(o.err));
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        QCOMPARE(afterHead(o.out, rig.origin() + "/testblog").split('\n', Qt::SkipEmptyParts).size(), 10);
        QVERIFY(rig.pagesAreExact(rig.rows(8, 0), 8));
        QCOMPARE(rig.audit(), QString());
        const QStringList files = rig.articleFiles();
        QCOMPARE(files.size(), 9);
        for (const QString &f : files)
            QVERIFY2(!f.startsWith('.'), qPrintable(f));
    }

    // Under a file-size limit (ulimit -f) smaller than an article page, the page cannot be
    // written: the run is not killed by SIGXFSZ but says why for each article and exits 1.
    void fileSizeLimitFailsTheWriteNotTheRun()
    {
        BackupRig rig({.bodyBytes = 40'000});
        rig.blog.publish(3);
        const Bounded o = cliUnder(RLIMIT_FSIZE, 20'000, backupArgs(rig), 60'000);
        QVERIFY(o.finished);
        QCOMPARE(o.status, QProcess::NormalExit);
        QCOMPARE(o.code, 1);
        const QStringList &lines = o.failures;
        QVERIFY2(lines.size() == 3 + 1, qPrintable(lines.join('\n')));
        for (const ExpectedRow &row : rig.rows(2, 0))
            QVERIFY2(lines.contains(row.title + " 保存失败：" + row.webURL + "（无法写入文件（File too large））"),
                     qPrintable(lines.join('\n')));
        QCOMPARE(lines[3], QStringLiteral("有 3 篇文章未能备份，下次备份时会重新下载。"));
        QCOMPARE(o.lines.size(), 2);  // the first line, then the last
        QCOMPARE(o.lines.last(), QStringLiteral("备份完成，但有 3 篇文章未能备份（见上面的说明）。"));
        QCOMPARE(rig.articleFiles(), QStringList{});
    }

    // A reader of the log that goes away (quelmark-cli ... | head -1) does not stop the backup:
    // the lines after it are lost, the run is not; it ends whole with its own exit status.
    void readerOfTheLogThatGoesAway()
    {
        BackupRig rig({.delayMs = 30});
        rig.blog.publish(6);
        QProcess p;
        p.setChildProcessModifier([] { std::signal(SIGPIPE, SIG_DFL); });  // as a shell leaves it
        p.start(u"bash"_s,
                QStringList{u"-c"_s, uR"("$0" "$@" | head -1; exit "${PIPESTATUS[0]}")"_s, QUELMARK_CLI}
                    + backupArgs(rig));
        QVERIFY(p.waitForFinished(60'000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count('\n'), 1);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(rig.index().count("<tr>"), 6);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QCOMPARE(rig.audit(), QString());
    }

    // Names that differ only in case are one blog: started at the same moment in a fresh
    // folder, one of the two runs it, in one folder, and the other is refused as a second
    // backup of the same user. The race is narrow, so it is run many times.
    void namesDifferingInCaseStartedAtOnce()
    {
        BackupRig rig({.delayMs = 100});
        rig.blog.publish(1);
        // The run that took the lock is held at its home page until the other program has ended,
        // so the two overlap however late a loaded machine starts the second (a run of one
        // article is over sooner than that may take).
        std::atomic<qint64> pids[2] = {0, 0};
        rig.tamper = [&pids](const Request &r, Reply &) {
            if (r.target.toLower() != "/testblog")
                return;
            const QDeadlineTimer bound(10'000);
            while (!hasEnded(pids[0]) && !hasEnded(pids[1]) && !bound.hasExpired())
                QThread::msleep(5);
        };
        constexpr int tries = 40;
        int refused = 0;
        for (int t = 0; t < tries; ++t) {
            QTemporaryDir root;
            QProcess lower, upper;
            pids[0] = pids[1] = 0;
            lower.start(QStringLiteral(QUELMARK_CLI), {"--base", rig.origin(), "--folder", root.path(), "testblog"});
            pids[0] = lower.processId();
            upper.start(QStringLiteral(QUELMARK_CLI), {"--base", rig.origin(), "--folder", root.path(), "TESTBLOG"});
            pids[1] = upper.processId();
            QVERIFY(lower.waitForFinished(60'000) && upper.waitForFinished(60'000));
            const QStringList folders = QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QVERIFY2(folders.size() == 1, qPrintable(QStringLiteral("try %1: %2").arg(t).arg(folders.join(' '))));
            const QList<int> codes = {lower.exitCode(), upper.exitCode()};
            QVERIFY2(codes.count(3) == 1,
                     qPrintable(QStringLiteral("try %1: exit %2 and %3").arg(t).arg(codes[0]).arg(codes[1])));
            refused += int(codes.count(3));
        }
        QCOMPARE(refused, tries);
    }

    // Pictures reserve memory as pages do: sixteen articles whose one picture each never ends,
    // under an address-space limit of 3 GiB, end in a finished run (each picture cut at the
    // reply bound, in turn as memory allows) with every page saved and exit 1, not a process
    // killed or aborted for want of memory.
    void endlessPicturesStayInsideTheMemoryLimit()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's shadow memory does not fit under an address-space limit");
#endif
        BackupRig rig({.plainPictures = 1});
        rig.tamper = [](const Request &r, Reply &reply) {
            if (r.target.contains("/plain"))
                reply.endless = true;
        };
        rig.blog.publish(16);
        const Bounded o = cliUnder(RLIMIT_AS, rlim_t(3) << 30, QStringList{"--images"} + backupArgs(rig), 600'000);
        QVERIFY(o.finished);
        rusage children{};
        ::getrusage(RUSAGE_CHILDREN, &children);
        const QStringList &lines = o.lines;
        qInfo("16 endless pictures under a 3 GiB address-space limit: exit status %d, code %d, peak resident "
              "memory %.0f MB (the largest of this test's programs so far)",
              int(o.status), o.code, double(children.ru_maxrss) / 1024.0);
        QCOMPARE(o.status, QProcess::NormalExit);
        QCOMPARE(o.code, 1);
        QCOMPARE(lines.last(), QStringLiteral("备份完成，但有 16 张图片未能下载（见上面的说明）。"));
        QCOMPARE(o.failures.filter("图片下载失败：").size(), 16);
        QCOMPARE(o.failures.filter(QRegularExpression("^\\d+ 图片下载失败：.*（回复大于 268435456 字节）$")).size(),
                 16);
        QCOMPARE(rig.articleFiles().size(), 16);
    }

    // A page whose pictures are kept is decoded whole, which costs several times its bytes: it
    // asks the budget for that before its body is kept, so that pages cut at the reply bound
    // go in turn under an address-space limit of 2 GiB and each is saved, none lost for want of
    // memory (std::bad_alloc).
    void largePagesWithPicturesStayInsideTheMemoryLimit()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's shadow memory does not fit under an address-space limit");
#endif
        BackupRig rig({.plainPictures = 1});
        rig.tamper = [](const Request &r, Reply &reply) {
            if (r.target.contains("/s/blog_") || r.target.contains("/plain"))
                reply.endless = true;  // the markup, then bytes until the bound
        };
        rig.blog.publish(32);
        const Bounded o = cliUnder(RLIMIT_AS, rlim_t(2) << 30, QStringList{"--images"} + backupArgs(rig), 600'000);
        QVERIFY(o.finished);
        const QStringList &lines = o.lines;
        QCOMPARE(o.status, QProcess::NormalExit);
        QVERIFY2(o.failures.filter("bad_alloc").isEmpty(), qPrintable(o.failures.filter("bad_alloc").join('\n')));
        QCOMPARE(lines.last(), QStringLiteral("备份完成，但有 32 张图片未能下载（见上面的说明）。"));
        QCOMPARE(rig.articleFiles().size(), 32);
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
