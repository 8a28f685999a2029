// The author's login read from cookie stores the real browsers wrote: Debian's firefox-esr and
// chromium, headless, each with a fresh profile in a home folder of the test's, told to open a
// login page that a loopback server answers as blog.sina.com.cn. The page sets the service's
// cookies, then leads on to two other sites that set theirs (one a look-alike, xsina.com.cn);
// once the browser has quit, ReadLogin must give the service's cookies exactly, and no other.
// Chromium both with its basic store (values "v10") and with its key in GNOME Keyring, reached
// through a D-Bus session of the test's own (values "v11"). Nothing leaves the machine: Chromium
// maps every host to the loopback server, Firefox sends every request to it as its proxy.
#include "LoopbackServer.h"
#include "ServiceLogin.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

using Lines = QList<QByteArray>;

const QByteArray subValue = "_2A25LbrowserSUB-0123456789abcdef_ABCDEF";
const QByteArray subpValue = "0033WrSXqPxfM725Ws9jqgMF55529P9D9WFbrowser";
constexpr int maxAge = 86'400;
// Every wait on a browser is bounded; past it the browser is killed and the test fails.
constexpr int browserTimeoutMs = 90'000;

QByteArray hostOf(const Request &request)
{
    QByteArray host = request.header("Host").toLower();
    const qsizetype colon = host.indexOf(':');
    return colon < 0 ? host : host.first(colon);
}

// The path of a request in origin form (Chromium) or absolute form (Firefox, to its proxy).
QByteArray pathOf(const Request &request)
{
    QByteArray target = request.target;
    if (target.startsWith("http://")) {
        const qsizetype slash = target.indexOf('/', 7);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    return target;
}

// The stand-in: the service's login page, then a page of another site, then the look-alike's.
Reply answer(const Request &request)
{
    const QByteArray host = hostOf(request);
    const QByteArray path = pathOf(request);
    const QByteArray age = "; Max-Age=" + QByteArray::number(maxAge);
    if (host == "blog.sina.com.cn" && path == "/login") {
        Reply reply = Reply::redirect(302, "http://www.example.org/other");
        reply.headers.append({QByteArray("Set-Cookie"), "SUB=" + subValue + "; Domain=.sina.com.cn; Path=/" + age});
        reply.headers.append(
            {QByteArray("Set-Cookie"), "SUBP=" + subpValue + "; Domain=.sina.com.cn; Path=/; HttpOnly" + age});
        reply.headers.append({QByteArray("Set-Cookie"), "HOSTONLY=h1; Path=/blog" + age});
        return reply;
    }
    if (host == "www.example.org" && path == "/other") {
        Reply reply = Reply::redirect(302, "http://xsina.com.cn/alike");
        reply.headers.append({QByteArray("Set-Cookie"), "OTHER=foreign; Domain=.example.org; Path=/" + age});
        reply.headers.append({QByteArray("Set-Cookie"), "SUB=notthelogin; Path=/" + age});
        return reply;
    }
    if (host == "xsina.com.cn" && path == "/alike") {
        Reply reply = Reply::ok("<!DOCTYPE html><html><head><title>done</title></head><body>logged in</body></html>");
        reply.headers.append({QByteArray("Content-Type"), "text/html; charset=utf-8"});
        reply.headers.append({QByteArray("Set-Cookie"), "LOOK=alike; Domain=xsina.com.cn; Path=/" + age});
        return reply;
    }
    // Whatever else a browser asks for at start-up (its own services) is refused here.
    return Reply::status_(404, "Not Found", "not here");
}

bool reachedEnd(const LoopbackServer &server)
{
    for (const Request &request : server.requests()) {
        if (hostOf(request) == "xsina.com.cn" && pathOf(request) == "/alike")
            return true;
    }
    return false;
}

// A program of the test's in a process group of its own, so that the whole group (a browser's
// helpers too) goes when the test is done with it, or when it outlives its bound.
class Started {
public:
    Started() = default;
    ~Started() { stop(); }
    QProcess process;
    qint64 pid = 0;

    void start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] { ::setsid(); });
        process.start();
        pid = process.processId();
    }
    // Waits for the program to end by itself; false (and killed) past timeoutMs.
    bool finish(int timeoutMs)
    {
        const bool ended = process.waitForFinished(timeoutMs);
        stop();
        return ended && process.exitStatus() == QProcess::NormalExit;
    }
    void stop()
    {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10'000);
        }
    }
};

// The cookies the browser wrote, straight from its database: every host, to show that other
// sites' cookies were there to be left out.
QByteArrayList storedHosts(const QString &database, const char *sql)
{
    QByteArrayList hosts;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                hosts.append(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

// The lines a login read must give, each cookie's expiry within the window its Max-Age allows
// from the moments around the browser's run.
void compareLogin(const Lines &got, qint64 before, qint64 after)
{
    const Lines expected{
        ".sina.com.cn\tTRUE\t/\tFALSE\t*\tSUB\t" + subValue,
        ".sina.com.cn\tTRUE\t/\tFALSE\t*\tSUBP\t" + subpValue,
        "blog.sina.com.cn\tFALSE\t/blog\tFALSE\t*\tHOSTONLY\th1",
    };
    Lines masked;
    for (const QByteArray &line : got) {
        QList<QByteArray> fields = line.split('\t');
        QCOMPARE(fields.size(), 7);
        const qint64 expiry = fields[4].toLongLong();
        QVERIFY2(expiry >= before + maxAge - 1 && expiry <= after + maxAge + 1, line.constData());
        fields[4] = "*";
        masked.append(fields.join('\t'));
    }
    std::sort(masked.begin(), masked.end());
    QCOMPARE(masked, expected);
}

QString findProgram(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// A browser or tool missing: a failure under CI=true, where install-deps.sh has run; a skip with
// the way to install it elsewhere.
#define REQUIRE_PROGRAM(program, package)                                                                              \
    do {                                                                                                               \
        if ((program).isEmpty()) {                                                                                     \
            const char *why = "no " package " here (scripts/install-deps.sh installs it)";                             \
            QVERIFY2(qgetenv("CI") != "true", why);                                                                    \
            QSKIP(why);                                                                                                \
        }                                                                                                              \
    } while (false)

}  // namespace

class tst_LoginBrowsers : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QString at(const QString &relative) const { return home.filePath(relative); }
    QProcessEnvironment environment;

    QStringList chromiumArguments(const LoopbackServer &server, const char *passwordStore) const
    {
        QStringList arguments{QStringLiteral("--headless"),
                              QStringLiteral("--disable-gpu"),
                              QStringLiteral("--no-first-run"),
                              QStringLiteral("--user-data-dir=") + at(QStringLiteral(".config/chromium")),
                              QStringLiteral("--password-store=") + QLatin1String(passwordStore),
                              QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(server.port()),
                              QStringLiteral("--dump-dom"),
                              QStringLiteral("http://blog.sina.com.cn/login")};
        if (::geteuid() == 0)
            arguments.prepend(QStringLiteral("--no-sandbox"));  // Chromium's sandbox refuses root
        return arguments;
    }

    // Chromium logs in to the stand-in and quits; what its store then holds.
    void runChromium(const QProcessEnvironment &env, const char *passwordStore, const QByteArray &mark)
    {
        const QString chromium = findProgram("chromium");
        REQUIRE_PROGRAM(chromium, "chromium");
        LoopbackServer server(answer);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        Started browser;
        browser.start(chromium, chromiumArguments(server, passwordStore), env);
        QVERIFY2(browser.finish(browserTimeoutMs), "chromium did not finish in time");
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(browser.process.readAllStandardOutput().contains("logged in"),
                 browser.process.readAllStandardError().right(2000).constData());
        QVERIFY(reachedEnd(server));

        const QString database = at(QStringLiteral(".config/chromium/Default/Cookies"));
        QCOMPARE(storedHosts(database, "SELECT host_key FROM cookies"),
                 QByteArrayList({".example.org", ".sina.com.cn", ".sina.com.cn", ".xsina.com.cn", "blog.sina.com.cn",
                                 "www.example.org"}));
        QCOMPARE(storedHosts(database, "SELECT DISTINCT substr(encrypted_value, 1, 3) FROM cookies"),
                 QByteArrayList{mark});

        const Result<LoginRead> read = ReadLogin({LoginSource::Kind::Browser, QStringLiteral("chromium")});
        QVERIFY2(read.ok(), qPrintable(read.error()));
        compareLogin(read->login.cookieLines, before, after);
        QVERIFY(read->warnings.isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        environment = QProcessEnvironment::systemEnvironment();
    }

    void init() { emptyFolder(home.path()); }

    // The basic store: values encrypted with Chromium's fixed key.
    void chromiumBasicStore() { runChromium(environment, "basic", "v10"); }

    // The key in GNOME Keyring, unlocked with a password of the test's, in a D-Bus session of its
    // own; ReadLogin reaches the same keyring through libsecret.
    void chromiumKeyring()
    {
        const QString busDaemon = findProgram("dbus-daemon");
        const QString keyringDaemon = findProgram("gnome-keyring-daemon");
        REQUIRE_PROGRAM(busDaemon, "dbus-daemon");
        REQUIRE_PROGRAM(keyringDaemon, "gnome-keyring");
        Started bus;
        bus.start(busDaemon,
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                  environment);
        QVERIFY(bus.process.waitForStarted(10'000));
        QElapsedTimer clock;
        clock.start();
        while (!bus.process.canReadLine() && clock.elapsed() < 10'000)
            bus.process.waitForReadyRead(1000);
        const QByteArray address = bus.process.readLine().trimmed();
        QVERIFY2(address.startsWith("unix:"), address.constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));

        Started keyring;
        keyring.start(
            keyringDaemon,
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")}, env);
        QVERIFY(keyring.process.waitForStarted(10'000));
        keyring.process.write("quelmark test keyring");
        keyring.process.closeWriteChannel();
        // Ready once it has made the login keyring with that password and opened its control
        // socket (in XDG_RUNTIME_DIR, the test's).
        clock.restart();
        while (!(QFileInfo::exists(at(QStringLiteral(".local/share/keyrings/login.keyring")))
                 && QFileInfo::exists(at(QStringLiteral("keyring/control"))))
               && keyring.process.state() == QProcess::Running && clock.elapsed() < 10'000)
            QTest::qWait(50);
        QVERIFY2(QFileInfo::exists(at(QStringLiteral(".local/share/keyrings/login.keyring"))),
                 keyring.process.readAllStandardError().constData());

        runChromium(env, "gnome-libsecret", "v11");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Firefox makes its profiles on a first start (profiles.ini, its install's default); the
    // test then gives the default one its proxy, and Firefox logs in to the stand-in.
    void firefox()
    {
        const QString firefox = findProgram("firefox-esr");
        REQUIRE_PROGRAM(firefox, "firefox-esr");
        LoopbackServer server(answer);
        Started first;
        first.start(firefox,
                    {QStringLiteral("--headless"), QStringLiteral("--screenshot"), at(QStringLiteral("first.png")),
                     QStringLiteral("about:blank")},
                    environment);
        QVERIFY2(first.finish(browserTimeoutMs), "firefox did not finish in time");

        // The default profile, as profiles.ini names it for this install.
        QString profile;
        for (const QString &root :
             {at(QStringLiteral(".mozilla/firefox")), at(QStringLiteral(".config/mozilla/firefox"))}) {
            QSettings ini(root + QLatin1String("/profiles.ini"), QSettings::IniFormat);
            for (const QString &group : ini.childGroups()) {
                if (group.startsWith(QLatin1String("Install")))
                    profile = root + QLatin1Char('/') + ini.value(group + QLatin1String("/Default")).toString();
            }
        }
        QVERIFY2(QFileInfo(profile).isDir(), qPrintable(profile));
        const QByteArray port = QByteArray::number(server.port());
        QFile prefs(profile + QLatin1String("/user.js"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("user_pref(\"network.proxy.type\", 1);\n"
                    "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
                    "user_pref(\"network.proxy.http_port\", "
                    + port
                    + ");\n"
                      "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n"
                      "user_pref(\"network.proxy.ssl_port\", "
                    + port
                    + ");\n"
                      "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
                      "user_pref(\"network.proxy.allow_hijacking_localhost\", true);\n"
                      "user_pref(\"network.proxy.socks_remote_dns\", true);\n"
                      "user_pref(\"network.dns.disablePrefetch\", true);\n"
                      "user_pref(\"dom.security.https_first\", false);\n"
                      "user_pref(\"dom.security.https_only_mode\", false);\n"
                      "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                      "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                      "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                      "user_pref(\"app.update.enabled\", false);\n"
                      "user_pref(\"network.captive-portal-service.enabled\", false);\n"
                      "user_pref(\"network.connectivity-service.enabled\", false);\n");
        prefs.close();

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        Started browser;
        browser.start(firefox,
                      {QStringLiteral("--headless"), QStringLiteral("--screenshot"), at(QStringLiteral("login.png")),
                       QStringLiteral("http://blog.sina.com.cn/login")},
                      environment);
        QVERIFY2(browser.finish(browserTimeoutMs), "firefox did not finish in time");
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(reachedEnd(server));
        for (const Request &request : server.requests())
            QVERIFY2(request.target.startsWith("http://") || request.method == "CONNECT", request.raw.constData());

        QCOMPARE(storedHosts(profile + QLatin1String("/cookies.sqlite"), "SELECT host FROM moz_cookies"),
                 QByteArrayList({".example.org", ".sina.com.cn", ".sina.com.cn", ".xsina.com.cn", "blog.sina.com.cn",
                                 "www.example.org"}));

        const Result<LoginRead> read = ReadLogin({LoginSource::Kind::Browser, QStringLiteral("firefox")});
        QVERIFY2(read.ok(), qPrintable(read.error()));
        compareLogin(read->login.cookieLines, before, after);
        QVERIFY(read->warnings.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_LoginBrowsers)
#include "tst_loginbrowsers.moc"
