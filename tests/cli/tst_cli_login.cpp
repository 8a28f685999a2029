// The author's login on the command line, run as a process: --cookies, --cookies-from-browser,
// --no-cookies, remembered for the blog in config.ini (where the login comes from, never a
// cookie). Every run here gets a home folder of its own, so no browser of this machine is read.
#include "BackupRig.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// The login's secret, which must turn up in no file and no line the program writes.
const QByteArray secret = "SUBsecret-0123456789abcdef";

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// A home folder of its own for the program, empty unless a test puts a browser's profile in it.
struct Home {
    QTemporaryDir dir;

    // A Firefox profile, as profiles.ini and installs.ini name a default one, whose cookie store
    // holds the service's login and another site's cookie.
    bool addFirefox() const
    {
        const QString firefox = dir.filePath(".mozilla/firefox");
        const QString profile = firefox + "/q1w2e3r4.default-release";
        if (!QDir().mkpath(profile))
            return false;
        writeBytes(firefox + "/profiles.ini",
                   "[Profile0]\nName=default-release\nIsRelative=1\nPath=q1w2e3r4.default-release\nDefault=1\n\n"
                   "[General]\nStartWithLastProfile=1\nVersion=2\n");
        writeBytes(firefox + "/installs.ini", "[4F96D1932A9F858E]\nDefault=q1w2e3r4.default-release\nLocked=1\n");
        const QByteArray sql = "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL "
                               "DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, "
                               "lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, "
                               "inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, rawSameSite "
                               "INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, CONSTRAINT moz_uniqueid UNIQUE "
                               "(name, host, path, originAttributes));"
                               "INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, "
                               "isSecure, isHttpOnly) VALUES ('SUB', '"
            + secret
            + "', '.sina.com.cn', '/', 4102444800, 1700000000000000, 1700000000000000, 0, 1),"
              "('other', 'not-ours', '.example.com', '/', 4102444800, 1700000000000000, 1700000000000000, 0, 0);"
              "PRAGMA user_version = 15;";
        QProcess sqlite;
        sqlite.start("sqlite3", {profile + "/cookies.sqlite"});
        sqlite.write(sql);
        sqlite.closeWriteChannel();
        return sqlite.waitForFinished(10'000) && sqlite.exitCode() == 0;
    }
};

Outcome run(const QString &program, const QStringList &args, const Home &home, const QString &workingFolder = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(program, args);
    if (!p.waitForFinished(60'000))
        qFatal("quelmark-cli did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Outcome cli(const QStringList &args, const Home &home, const QString &workingFolder = {})
{
    return run(QStringLiteral(QUELMARK_CLI), args, home, workingFolder);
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

// The service as it is today, found as blog.sina.com.cn on this machine's loopback: its list
// pages show the notice in place of the articles unless the request carries the author's login.
struct ClosedService {
    ClosedService()
        : blog({.pageSize = 4})
        , server([this](const Request &r) {
            if (r.target.startsWith("/s/articlelist_") && !r.header("Cookie").contains("SUB=" + secret))
                return Reply::ok("<html><head><meta charset=\"utf-8\"></head><body><div class=\"SG_page\">"
                                 + u"系统维护中，博文仅作者可见。登陆后可查看本人文章。"_s.toUtf8()
                                 + "</div></body></html>");
            return blog.handle(r, origin());
        })
    {
        writeBytes(hosts.filePath("hosts"),
                   "127.0.0.1 localhost\n127.0.0.1 blog.sina.com.cn control.blog.sina.com.cn\n");
    }

    QString origin() const { return QStringLiteral("http://blog.sina.com.cn:%1").arg(server.port()); }

    // quelmark-cli where /etc/hosts finds the service's host on loopback: in a mount namespace
    // of its own, so that nothing else on the machine sees it.
    Outcome cli(const QStringList &login, const QString &folder, const Home &home) const
    {
        const QStringList args{"--base", origin() + "/", "--folder", folder, "testblog"};
        return run("unshare",
                   QStringList{"--mount", "--fork", "sh", "-c", R"(mount --bind "$1" /etc/hosts && shift && exec "$@")",
                               "sh", hosts.filePath("hosts"), QStringLiteral(QUELMARK_CLI)}
                       + login + args,
                   home);
    }

    SyntheticBlog blog;
    LoopbackServer server;
    QTemporaryDir hosts;
};

QStringList backupArgs(const BackupRig &rig, const QStringList &login)
{
    return login + QStringList{"--base", rig.origin(), "--folder", rig.root.path(), "testblog"};
}

// A Netscape cookies.txt, as a browser extension or curl -c writes it, only its owner may read.
QString cookieFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("cookies.txt");
    writeBytes(path,
               "# Netscape HTTP Cookie File\n"
               ".sina.com.cn\tTRUE\t/\tFALSE\t4102444800\tSUB\t"
                   + secret + "\n.example.com\tTRUE\t/\tFALSE\t4102444800\tother\tnot-ours\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// Every file under folder that holds the secret, by its path.
QStringList holdingTheSecret(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readBytes(path).contains(secret))
            found += path;
    }
    return found;
}

// The stop address, and beside it the day the first run read the whole list.
QByteArray stopLine(const BackupRig &rig)
{
    return "lastURL=" + rig.blog.newestAddress(rig.origin()).toUtf8()
        + "\r\nlistChecked=" + QDate::currentDate().toString(Qt::ISODate).toLatin1() + "\r\n";
}

}  // namespace

class TestCliLogin : public QObject {
    Q_OBJECT
private slots:
    // Each source given is remembered for the blog, the other forgotten; a run given none takes
    // the remembered one; --no-cookies forgets it. config.ini holds where, never a cookie.
    void theSourceIsRememberedForTheBlog()
    {
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(2);
        Home home;
        QVERIFY(home.addFirefox());
        QTemporaryDir files;
        const QString file = cookieFile(files);
        const QString config = rig.root.filePath("config.ini");

        // A relative path is kept as the absolute path it names.
        Outcome o = cli(backupArgs(rig, {"--cookies", "cookies.txt"}), home, files.path());
        QCOMPARE(o.code, 0);
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        QCOMPARE(readBytes(config), "[testblog]\r\ncookies=" + file.toUtf8() + "\r\n" + stopLine(rig));

        o = cli(backupArgs(rig, {"--cookies-from-browser", "Firefox"}), home);
        QCOMPARE(o.code, 0);
        QCOMPARE(readBytes(config), "[testblog]\r\n" + stopLine(rig) + "cookiesFromBrowser=firefox\r\n");

        o = cli(backupArgs(rig, {"--cookies", file}), home);
        QCOMPARE(o.code, 0);
        QCOMPARE(readBytes(config), "[testblog]\r\n" + stopLine(rig) + "cookies=" + file.toUtf8() + "\r\n");

        // Given nothing, the run reads the remembered file: gone, the run stops before it starts.
        QVERIFY(QFile::rename(file, file + ".moved"));
        rig.server.clearRequests();
        o = cli(backupArgs(rig, {}), home);
        QCOMPARE(o.code, 1);
        QVERIFY2(o.err.startsWith("quelmark-cli: ")
                     && o.err.endsWith("（这是 config.ini 记下的登录来源；--no-cookies 可忘掉它）\n"),
                 qPrintable(o.err));
        QCOMPARE(o.err.count('\n'), 1);
        QCOMPARE(rig.server.requestCount(), 0);
        QCOMPARE(readBytes(config), "[testblog]\r\n" + stopLine(rig) + "cookies=" + file.toUtf8() + "\r\n");

        o = cli(backupArgs(rig, {"--no-cookies"}), home);
        QCOMPARE(o.code, 0);
        QCOMPARE(readBytes(config), "[testblog]\r\n" + stopLine(rig));
        o = cli(backupArgs(rig, {}), home);
        QCOMPARE(o.code, 0);

        QCOMPARE(holdingTheSecret(rig.root.path()), QStringList());
    }

    // The service turns away a run without the login; with it, every request carries it, and
    // it goes into no line of the log and no file of the backup folder.
    void theLoginReachesTheServiceAndIsWrittenNowhere_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("file");  // the cookie file's bytes, or none for the browser
        QTest::newRow("a cookies.txt") << "--cookies"
                                       << "# Netscape HTTP Cookie File\n.sina.com.cn\tTRUE\t/\tFALSE\t4102444800\tSUB\t"
                + secret + "\n.example.com\tTRUE\t/\tFALSE\t4102444800\tother\tnot-ours\n";
        QTest::newRow("a Cookie: header") << "--cookies"
                                          << "SUB=" + secret + "; SUBP=0033WrSt\n";
        QTest::newRow("Firefox") << "--cookies-from-browser" << QByteArray();
    }
    void theLoginReachesTheServiceAndIsWrittenNowhere()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, file);
        if (!canMountPrivately())
            QSKIP("needs root and a mount namespace of its own (unshare --mount) for an /etc/hosts that finds "
                  "blog.sina.com.cn on loopback");
        ClosedService service;
        service.blog.publish(5);
        Home home;
        QVERIFY(home.addFirefox());
        QTemporaryDir root;
        QString value = QStringLiteral("firefox");
        if (!file.isNull()) {
            value = root.filePath("cookies.txt");
            writeBytes(value, file);
            QFile::setPermissions(value, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        const QString folder = root.filePath("backups");

        const Outcome away = service.cli({}, folder, home);
        QCOMPARE(away.code, 1);
        QVERIFY2((away.out + away.err).contains("备份失败："), qPrintable(away.out + away.err));
        for (const Request &r : service.server.requests())
            QCOMPARE(r.header("Cookie"), QByteArray());

        service.server.clearRequests();
        const Outcome o = service.cli({option, value}, folder, home);
        QVERIFY2(o.code == 0, qPrintable(o.out + o.err));
        QVERIFY(o.out.endsWith("备份完成！\n"));
        QCOMPARE(QDir(folder + "/testblog/html").entryList(QDir::Files).size(), 5);
        // Every request, the home page, the list pages and each of the five articles, with the login.
        int articles = 0;
        for (const Request &r : service.server.requests()) {
            QVERIFY2(r.header("Cookie").contains("SUB=" + secret), r.target.constData());
            QVERIFY(!r.header("Cookie").contains("not-ours"));
            articles += r.target.startsWith("/s/blog_");
        }
        QCOMPARE(articles, 5);
        QVERIFY(!o.out.contains(QString::fromLatin1(secret)) && !o.err.contains(QString::fromLatin1(secret)));
        QCOMPARE(holdingTheSecret(folder), QStringList());
    }

    // A cookie file that others may read: one warning line, and the run goes on.
    void aCookieFileOthersMayReadIsWarnedOfOnce()
    {
        BackupRig rig({.pageSize = 4});
        rig.blog.publish(1);
        Home home;
        QTemporaryDir files;
        const QString file = cookieFile(files);
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const Outcome o = cli(backupArgs(rig, {"--cookies", file}), home);
        QCOMPARE(o.code, 0);
        QCOMPARE(o.err.count('\n'), 1);
        QVERIFY2(o.err.startsWith("quelmark-cli: ") && o.err.contains(file), qPrintable(o.err));
        QVERIFY(o.out.endsWith("备份完成！\n"));
    }

    // Options of the login that cannot be taken: exit 2, one line, before any folder is made.
    void usageErrorsMakeNothing_data()
    {
        QTest::addColumn<QStringList>("login");
        QTest::addColumn<QString>("line");
        QTest::newRow("another browser")
            << QStringList{"--cookies-from-browser", "opera"}
            << u"quelmark-cli: --cookies-from-browser 只认得 firefox、chromium、chrome（可加 :配置文件名），不认得“opera”\n"_s;
        QTest::newRow("an empty profile")
            << QStringList{"--cookies-from-browser", "chrome:"}
            << u"quelmark-cli: --cookies-from-browser 只认得 firefox、chromium、chrome（可加 :配置文件名），不认得“chrome:”\n"_s;
        QTest::newRow("a file and a browser")
            << QStringList{"--cookies", "c.txt", "--cookies-from-browser", "firefox"}
            << u"quelmark-cli: --cookies 和 --cookies-from-browser 只能给出其中一个\n"_s;
        QTest::newRow("a file, and none") << QStringList{"--no-cookies", "--cookies", "c.txt"}
                                          << u"quelmark-cli: --cookies 和 --no-cookies 只能给出其中一个\n"_s;
        QTest::newRow("two files") << QStringList{"--cookies", "a.txt", "--cookies", "b.txt"}
                                   << u"quelmark-cli: 登录信息只能给出一个来源\n"_s;
        QTest::newRow("an empty file name")
            << QStringList{"--cookies", ""} << u"quelmark-cli: --cookies 后面要给出 cookie 文件\n"_s;
        QTest::newRow("a file name with a line break")
            << QStringList{"--cookies", "a\nb.txt"} << u"quelmark-cli: --cookies 的值中有换行，config.ini 记不下它\n"_s;
        QTest::newRow("a profile with a line break")
            << QStringList{"--cookies-from-browser", "firefox:a\rb"}
            << u"quelmark-cli: --cookies-from-browser 的值中有换行，config.ini 记不下它\n"_s;
    }
    void usageErrorsMakeNothing()
    {
        QFETCH(QStringList, login);
        QFETCH(QString, line);
        BackupRig rig;
        Home home;
        const QString folder = rig.root.filePath("backups");
        const Outcome o = cli(login + QStringList{"--base", rig.origin(), "--folder", folder, "testblog"}, home);
        QCOMPARE(o.code, 2);
        QCOMPARE(o.err, line);
        QVERIFY(o.out.isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(rig.server.requestCount(), 0);
    }

    // A login that cannot be read stops the run before it starts: exit 1, its line, nothing
    // made, nothing asked of the service, nothing remembered.
    void aLoginThatCannotBeReadMakesNothing_data()
    {
        QTest::addColumn<QStringList>("login");
        QTest::newRow("no such file") << QStringList{"--cookies", "/nonexistent/cookies.txt"};
        QTest::newRow("no Firefox here") << QStringList{"--cookies-from-browser", "firefox"};
        QTest::newRow("no Chromium here") << QStringList{"--cookies-from-browser", "chromium"};
        QTest::newRow("no Chrome profile of that name") << QStringList{"--cookies-from-browser", "chrome:Profile 9"};
    }
    void aLoginThatCannotBeReadMakesNothing()
    {
        QFETCH(QStringList, login);
        BackupRig rig;
        rig.blog.publish(1);
        Home home;
        const QString folder = rig.root.filePath("backups");
        const Outcome o = cli(login + QStringList{"--base", rig.origin(), "--folder", folder, "testblog"}, home);
        QCOMPARE(o.code, 1);
        QVERIFY2(o.err.startsWith("quelmark-cli: "), qPrintable(o.err));
        QCOMPARE(o.err.count('\n'), 1);
        QVERIFY(o.out.isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(rig.server.requestCount(), 0);
    }

    void helpListsTheOptions()
    {
        Home home;
        const Outcome help = cli({"--help"}, home);
        QCOMPARE(help.code, 0);
        for (const char *option : {"--cookies <文件>", "--cookies-from-browser <浏览器[:配置文件]>", "--no-cookies"})
            QVERIFY2(help.out.contains(QString::fromUtf8(option)), option);
    }
};

QTEST_GUILESS_MAIN(TestCliLogin)
#include "tst_cli_login.moc"
