// The author's login read from a cookie file and from browsers' cookie stores written here the
// way today's browsers write them: the lines libcurl's cookie engine gets, exactly, and only the
// service's; the line the log gets when there is none or the source cannot be read.
#include "ServiceLogin.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

using Lines = QList<QByteArray>;

void writeFile(const QString &path, const QByteArray &bytes,
               QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(file.setPermissions(mode));
}

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What a login read gives: its lines sorted, or its failure, and its warnings.
struct Outcome {
    Lines lines;
    QString failure;
    QStringList warnings;
};

Outcome readLogin(LoginSource::Kind kind, const QString &value)
{
    const Result<LoginRead> read = ReadLogin({kind, value});
    if (!read)
        return {{}, read.error(), {}};
    return {sorted(read->login.cookieLines), {}, read->warnings};
}

// Chromium's value cipher, written out here from the browser's own description rather than taken
// from the engine: AES-128-CBC, IV of 16 spaces, key PBKDF2-HMAC-SHA1(password, "saltysalt", 1,
// 16 bytes).
QByteArray chromiumKey(const QByteArray &password)
{
    QByteArray key(16, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                           reinterpret_cast<const unsigned char *>("saltysalt"), 9, 1, 16,
                           reinterpret_cast<unsigned char *>(key.data()));
    return key;
}

QByteArray encrypt(const QByteArray &mark, const QByteArray &plain, const QByteArray &key)
{
    const QByteArray iv(16, ' ');
    QByteArray out(plain.size() + 32, '\0');
    int n = 0;
    int last = 0;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(context);
    out.truncate(n + last);
    return mark + out;
}

QByteArray sha256(const QByteArray &bytes)
{
    QByteArray digest(32, '\0');
    EVP_Digest(bytes.constData(), bytes.size(), reinterpret_cast<unsigned char *>(digest.data()), nullptr, EVP_sha256(),
               nullptr);
    return digest;
}

// A database made here with the browsers' own table definitions.
class Database {
public:
    explicit Database(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        sqlite3_open(QFile::encodeName(path).constData(), &db);
    }
    ~Database() { sqlite3_close(db); }
    void exec(const QByteArray &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
            qFatal("fixture database: %s", error);
    }
    // One row: its values bound in order, text, integers and blobs.
    void insert(const QByteArray &sql, const QVariantList &values)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            qFatal("fixture database: %s", sqlite3_errmsg(db));
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values[i];
            if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                sqlite3_bind_blob(statement, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else if (v.typeId() == QMetaType::QString) {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(statement, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(statement, i + 1, v.toLongLong());
            }
        }
        if (sqlite3_step(statement) != SQLITE_DONE)
            qFatal("fixture database: %s", sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }

private:
    sqlite3 *db = nullptr;
};

// Chromium 156's Cookies table, as it made it (meta version 24).
constexpr const char *chromiumTable
    = "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
      "CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT "
      "NULL,name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,expires_utc "
      "INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT "
      "NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,priority INTEGER NOT NULL,samesite INTEGER "
      "NOT NULL,source_scheme INTEGER NOT NULL,source_port INTEGER NOT NULL,last_update_utc INTEGER NOT "
      "NULL,source_type INTEGER NOT NULL,has_cross_site_ancestor INTEGER NOT NULL);"
      "CREATE UNIQUE INDEX cookies_unique_index ON cookies(host_key, top_frame_site_key, has_cross_site_ancestor, "
      "name, path, source_scheme, source_port);";

constexpr qint64 epoch1601 = 11'644'473'600;
constexpr qint64 inFuture = 2'000'000'000;  // 2033-05-18
constexpr qint64 inPast = 1'000'000'000;    // 2001-09-09

const QByteArray subValue = "_2A25LtestSUB-value_0123456789abcdefABCDEF";
const QByteArray subpValue = "0033WrSXqPxfM725Ws9jqgMF55529P9D9WFtestSUBP";

struct ChromiumRow {
    QByteArray host;
    QByteArray name;
    QByteArray value;
    QByteArray path = "/";
    qint64 expiry = inFuture;  // Unix seconds, 0 for the session
    bool secure = false;
    bool encrypted = true;
    bool foreignKey = false;  // encrypted with a key the engine does not have
};

// The rows every Chromium fixture holds: the service's, others' and a look-alike's, one expired.
QList<ChromiumRow> chromiumRows()
{
    return {
        {".sina.com.cn", "SUB", subValue},
        {".sina.com.cn", "SUBP", subpValue, "/", inFuture, true},
        {"blog.sina.com.cn", "HOSTONLY", "h1", "/blog", 0},
        {"login.sina.com.cn", "PLAIN", "plainvalue", "/", inFuture, false, false},
        {".sina.com.cn", "OLD", "gone", "/", inPast},
        {".example.org", "OTHER", "foreign", "/", inFuture, false, true, true},
        {"xsina.com.cn", "LOOK", "alike", "/", inFuture, false, true, true},
        {".sina.com.cn.evil.org", "EVIL", "x", "/", inFuture, false, true, true},
    };
}

const Lines chromiumExpected = sorted({
    ".sina.com.cn\tTRUE\t/\tFALSE\t2000000000\tSUB\t" + subValue,
    ".sina.com.cn\tTRUE\t/\tTRUE\t2000000000\tSUBP\t" + subpValue,
    "blog.sina.com.cn\tFALSE\t/blog\tFALSE\t0\tHOSTONLY\th1",
    "login.sina.com.cn\tFALSE\t/\tFALSE\t2000000000\tPLAIN\tplainvalue",
});

void writeChromiumStore(const QString &path, int version, const QByteArray &mark, const QByteArray &key,
                        const QList<ChromiumRow> &rows = chromiumRows())
{
    Database db(path);
    db.exec(chromiumTable);
    db.exec("INSERT INTO meta VALUES('version','" + QByteArray::number(version)
            + "');"
              "INSERT INTO meta VALUES('last_compatible_version','"
            + QByteArray::number(version) + "');");
    const QByteArray otherKey = chromiumKey("not the browser's");
    for (const ChromiumRow &row : rows) {
        const QByteArray plain = version >= 24 ? sha256(row.host) + row.value : row.value;
        const QByteArray encrypted = row.encrypted ? encrypt(mark, plain, row.foreignKey ? otherKey : key) : "";
        const qint64 expires = row.expiry ? (row.expiry + epoch1601) * 1'000'000 + 654'321 : 0;
        db.insert("INSERT INTO cookies VALUES(13443323966835588, ?, '', ?, ?, ?, ?, ?, ?, 0, 13443323966835588, ?, ?, "
                  "1, 0, 1, 80, 13443323966835588, 0, 0)",
                  {QString::fromLatin1(row.host), QString::fromLatin1(row.name),
                   QString::fromLatin1(row.encrypted ? QByteArray() : row.value), encrypted,
                   QString::fromLatin1(row.path), expires, int(row.secure), int(row.expiry != 0),
                   int(row.expiry != 0)});
    }
}

// Firefox 153's moz_cookies (schema 17), and an older one (schema 12, expiry in seconds).
constexpr const char *firefoxTable17
    = "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, "
      "value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure "
      "INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, schemeMap "
      "INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER DEFAULT 0, updateTime INTEGER, CONSTRAINT moz_uniqueid "
      "UNIQUE (name, host, path, originAttributes)); PRAGMA user_version = 17;";
constexpr const char *firefoxTable12
    = "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, "
      "value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure "
      "INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, rawSameSite "
      "INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, "
      "originAttributes)); PRAGMA user_version = 12;";

void fillFirefoxStore(Database &db, bool milliseconds)
{
    db.exec(milliseconds ? firefoxTable17 : firefoxTable12);
    const qint64 unit = milliseconds ? 1000 : 1;
    const auto row = [&](const char *attributes, const char *host, const char *name, const QByteArray &value,
                         const char *path, qint64 expiry, int secure) {
        db.insert("INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed, "
                  "creationTime, isSecure, isHttpOnly) VALUES (?, ?, ?, ?, ?, ?, 1, 1, ?, 0)",
                  {QString::fromLatin1(attributes), QString::fromLatin1(name), QString::fromLatin1(value),
                   QString::fromLatin1(host), QString::fromLatin1(path), expiry * unit, secure});
    };
    row("", ".sina.com.cn", "SUB", subValue, "/", inFuture, 0);
    row("", ".sina.com.cn", "SUBP", subpValue, "/", inFuture, 1);
    row("", "blog.sina.com.cn", "HOSTONLY", "h1", "/blog", inFuture, 0);
    row("", ".sina.com.cn", "OLD", "gone", "/", inPast, 0);
    row("^userContextId=2", ".sina.com.cn", "SUB", "container", "/", inFuture, 0);
    row("", ".example.org", "OTHER", "foreign", "/", inFuture, 0);
    row("", "xsina.com.cn", "LOOK", "alike", "/", inFuture, 0);
    // A cookie that lives until the year 9999, in seconds (schema 12) or milliseconds.
    row("", "control.blog.sina.com.cn", "LONG", "l1", "/", 253'402'300'799, 0);
}

void writeFirefoxStore(const QString &path, bool milliseconds)
{
    Database db(path);
    fillFirefoxStore(db, milliseconds);
}

const Lines firefoxExpected = sorted({
    ".sina.com.cn\tTRUE\t/\tFALSE\t2000000000\tSUB\t" + subValue,
    ".sina.com.cn\tTRUE\t/\tTRUE\t2000000000\tSUBP\t" + subpValue,
    "blog.sina.com.cn\tFALSE\t/blog\tFALSE\t2000000000\tHOSTONLY\th1",
    "control.blog.sina.com.cn\tFALSE\t/\tFALSE\t253402300799\tLONG\tl1",
});

// profiles.ini as Firefox 153 wrote it on its first start (two profiles, the install's default
// not the one marked Default=1), with a third profile added by the profile manager.
constexpr const char *firefoxProfiles = "[Profile1]\n"
                                        "Name=default\n"
                                        "IsRelative=1\n"
                                        "Path=s0zgqk95.default\n"
                                        "Default=1\n"
                                        "\n"
                                        "[Profile0]\n"
                                        "Name=default-esr\n"
                                        "IsRelative=1\n"
                                        "Path=8uicbg7l.default-esr\n"
                                        "\n"
                                        "[Profile2]\n"
                                        "Name=Work Profile\n"
                                        "IsRelative=0\n"
                                        "Path={ABS}/elsewhere/w0rk.profile\n"
                                        "\n"
                                        "[General]\n"
                                        "StartWithLastProfile=1\n"
                                        "Version=2\n"
                                        "\n"
                                        "[Install3B6073811A6ABF12]\n"
                                        "Default=8uicbg7l.default-esr\n"
                                        "Locked=1\n";

}  // namespace

class tst_LoginFiles : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QString at(const QString &relative) const { return home.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        // No desktop session: the keyring cannot be reached, as on a server or over ssh.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    }

    void init() { emptyFolder(home.path()); }

    void cookieFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Lines>("expected");
        QTest::addColumn<QString>("failure");  // {FILE} for the file's path

        const QString none = QStringLiteral(
            "Cookie 文件 {FILE} 里没有新浪博客的登录信息：请先在浏览器里登录 blog.sina.com.cn，再导出 Cookie");
        QTest::newRow("netscape as curl -c writes it, CRLF")
            << QByteArray("# Netscape HTTP Cookie File\r\n"
                          "# https://curl.se/docs/http-cookies.html\r\n"
                          "# This file was generated by libcurl! Edit at your own risk.\r\n"
                          "\r\n"
                          "#HttpOnly_.sina.com.cn\tTRUE\t/\tFALSE\t2000000000\tSUB\t"
                          + subValue + "\r\n.sina.com.cn\tTRUE\t/\tTRUE\t2000000000\tSUBP\t" + subpValue
                          + "\r\n"
                            "blog.sina.com.cn\tFALSE\t/blog\tFALSE\t0\tHOSTONLY\th1\r\n"
                            ".weibo.com\tTRUE\t/\tFALSE\t2000000000\tSUB\tforeign\r\n"
                            "xsina.com.cn\tFALSE\t/\tFALSE\t2000000000\tLOOK\talike\r\n"
                            ".sina.com.cn.evil.org\tTRUE\t/\tFALSE\t2000000000\tEVIL\tx\r\n")
            << sorted({".sina.com.cn\tTRUE\t/\tFALSE\t2000000000\tSUB\t" + subValue,
                       ".sina.com.cn\tTRUE\t/\tTRUE\t2000000000\tSUBP\t" + subpValue,
                       "blog.sina.com.cn\tFALSE\t/blog\tFALSE\t0\tHOSTONLY\th1"})
            << QString();
        QTest::newRow("netscape as an extension writes it, an empty value, an expired cookie")
            << QByteArray("# HTTP Cookie File\n"
                          ".sina.com.cn\tTRUE\t/\tFALSE\t1000000000\tOLD\tgone\n"
                          "SINA.com.cn\tFALSE\t/\tFALSE\t2000000000\tEMPTY\t\n"
                          "login.sina.com.cn\tFALSE\t/sso\tTRUE\t2000000000\tALF\t1700000000\n")
            << sorted({"SINA.com.cn\tFALSE\t/\tFALSE\t2000000000\tEMPTY\t",
                       "login.sina.com.cn\tFALSE\t/sso\tTRUE\t2000000000\tALF\t1700000000"})
            << QString();
        QTest::newRow("header as the developer tools copy it")
            << QByteArray("SUB=" + subValue + "; SUBP=" + subpValue + "\n")
            << Lines{".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t" + subValue,
                     ".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUBP\t" + subpValue}
            << QString();
        QTest::newRow("header with its name, CRLF, a value holding '='")
            << QByteArray("Cookie: SUB=" + subValue + ";SUBP=" + subpValue + "; UOR=a=b,c;\r\n")
            << sorted({".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t" + subValue,
                       ".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUBP\t" + subpValue,
                       ".sina.com.cn\tTRUE\t/\tFALSE\t0\tUOR\ta=b,c"})
            << QString();
        QTest::newRow("other sites only")
            << QByteArray("# Netscape HTTP Cookie File\n.example.org\tTRUE\t/\tFALSE\t2000000000\tSUB\tforeign\n"
                          "sina.com\tFALSE\t/\tFALSE\t2000000000\tSUB\tforeign\n")
            << Lines{} << none;
        QTest::newRow("a look-alike domain only")
            << QByteArray("xsina.com.cn\tTRUE\t/\tFALSE\t2000000000\tSUB\talike\n") << Lines{} << none;
        QTest::newRow("comments only") << QByteArray("# Netscape HTTP Cookie File\n\n") << Lines{} << none;
        QTest::newRow("empty") << QByteArray() << Lines{} << none;
        QTest::newRow("expired only")
            << QByteArray(".sina.com.cn\tTRUE\t/\tFALSE\t1000000000\tSUB\told\n") << Lines{}
            << QStringLiteral(
                   "Cookie 文件 {FILE} 里新浪博客的登录已过期：请在浏览器里重新登录 blog.sina.com.cn，再导出 Cookie");
        QTest::newRow("not a cookie file")
            << QByteArray("<html><body>Sina Visitor System</body></html>\n") << Lines{}
            << QStringLiteral("Cookie 文件 {FILE} 不是 Cookie 文件：既不是 Netscape 格式的 cookies.txt，也不是一行 "
                              "“Cookie:” 请求头（SUB=…; SUBP=…）");
        QTest::newRow("tab-separated but not cookies")
            << QByteArray("name\tvalue\nSUB\tx\n") << Lines{}
            << QStringLiteral("Cookie 文件 {FILE} 不是 Cookie 文件：没有一行是 Netscape 格式（cookies.txt）的 Cookie");
    }

    void cookieFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(Lines, expected);
        QFETCH(QString, failure);
        const QString path = at(QStringLiteral("导出/cookies.txt"));
        writeFile(path, content);
        const Outcome read = readLogin(LoginSource::Kind::CookieFile, path);
        QCOMPARE(read.failure, QString(failure).replace(QLatin1String("{FILE}"), path));
        QCOMPARE(read.lines, sorted(expected));
        QCOMPARE(read.warnings, QStringList());
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing") << "missing"
                                 << QStringLiteral("无法读取 Cookie 文件 {FILE}（No such file or directory）");
        QTest::newRow("a folder") << "folder" << QStringLiteral("无法读取 Cookie 文件 {FILE}：它不是一个普通文件");
        QTest::newRow("far too large") << "large"
                                       << QStringLiteral("Cookie 文件 {FILE} 太大（超过 64 MB），不是 Cookie 文件");
        QTest::newRow("a named pipe, no writer")
            << "fifo" << QStringLiteral("无法读取 Cookie 文件 {FILE}：它不是一个普通文件");
    }

    void unreadableFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        const QString path = at(QStringLiteral("cookies.txt"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("large")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(65 * 1024 * 1024));  // sparse: nothing is written
        }
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const Outcome read = readLogin(LoginSource::Kind::CookieFile, path);
        QCOMPARE(read.failure, QString(failure).replace(QLatin1String("{FILE}"), path));
        QVERIFY(read.lines.isEmpty());
    }

    void openFileWarns_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("warned");
        QTest::newRow("0600") << 0600 << false;
        QTest::newRow("0400") << 0400 << false;
        QTest::newRow("0640, group may read") << 0640 << true;
        QTest::newRow("0604, others may read") << 0604 << true;
        QTest::newRow("0644") << 0644 << true;
    }

    void openFileWarns()
    {
        QFETCH(int, mode);
        QFETCH(bool, warned);
        const QString path = at(QStringLiteral("cookies.txt"));
        writeFile(path, "SUB=" + subValue + "\n");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        const Outcome read = readLogin(LoginSource::Kind::CookieFile, path);
        QCOMPARE(read.failure, QString());
        QCOMPARE(read.lines, Lines{".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t" + subValue});
        const QStringList warning{QStringLiteral("注意：Cookie 文件 %1 别的用户也能读取（建议 chmod 600）").arg(path)};
        QCOMPARE(read.warnings, warned ? warning : QStringList());
    }

    void chromiumStore_data()
    {
        QTest::addColumn<QString>("browser");   // what --cookies-from-browser takes
        QTest::addColumn<QString>("root");      // the browser's folder, under HOME
        QTest::addColumn<QString>("database");  // in it
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("localState");

        const QByteArray named
            = R"({"profile":{"info_cache":{"Profile 1":{"name":"Work"},"Default":{"name":"Person 1"}}}})";
        const QString chromium = QStringLiteral(".config/chromium");
        const QString chrome = QStringLiteral(".config/google-chrome");
        QTest::newRow("chromium, version 24, Default")
            << "chromium" << chromium << "Default/Cookies" << 24 << QByteArray();
        QTest::newRow("chromium, version 23 without the host digest")
            << "chromium" << chromium << "Default/Cookies" << 23 << QByteArray();
        QTest::newRow("chromium, Network/Cookies")
            << "chromium" << chromium << "Default/Network/Cookies" << 24 << QByteArray();
        QTest::newRow("chromium snap") << "chromium"
                                       << "snap/chromium/common/chromium"
                                       << "Default/Cookies" << 24 << QByteArray();
        QTest::newRow("chromium flatpak") << "chromium"
                                          << ".var/app/org.chromium.Chromium/config/chromium"
                                          << "Default/Cookies" << 24 << QByteArray();
        QTest::newRow("chrome, profile by its folder")
            << "chrome:Profile 1" << chrome << "Profile 1/Cookies" << 24 << named;
        QTest::newRow("chrome, profile by its name in Local State")
            << "chrome:Work" << chrome << "Profile 1/Cookies" << 24 << named;
        QTest::newRow("chrome flatpak") << "chrome"
                                        << ".var/app/com.google.Chrome/config/google-chrome"
                                        << "Default/Network/Cookies" << 24 << QByteArray();
    }

    void chromiumStore()
    {
        QFETCH(QString, browser);
        QFETCH(QString, root);
        QFETCH(QString, database);
        QFETCH(int, version);
        QFETCH(QByteArray, localState);
        writeChromiumStore(at(root + QLatin1Char('/') + database), version, "v10", chromiumKey("peanuts"));
        if (!localState.isEmpty())
            writeFile(at(root + QLatin1String("/Local State")), localState);
        // A second profile beside it, whose cookies are not the ones asked for.
        writeChromiumStore(at(root + QLatin1String("/Profile 9/Cookies")), 24, "v10", chromiumKey("peanuts"),
                           {{".sina.com.cn", "SUB", "another person"}});
        const Outcome read = readLogin(LoginSource::Kind::Browser, browser);
        QCOMPARE(read.failure, QString());
        QCOMPARE(read.lines, chromiumExpected);
    }

    void chromiumProfileMissing()
    {
        writeChromiumStore(at(QStringLiteral(".config/chromium/Default/Cookies")), 24, "v10", chromiumKey("peanuts"));
        writeFile(at(QStringLiteral(".config/chromium/Local State")),
                  R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})");
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("chromium:Work")).failure,
                 QStringLiteral("Chromium 没有名为 Work 的配置文件（有：Person 1）"));
        QCOMPARE(
            readLogin(LoginSource::Kind::Browser, QStringLiteral("chrome")).failure,
            QStringLiteral("找不到 Google Chrome 的配置文件夹 %1/.config/google-chrome（snap 和 flatpak 的位置也没有）")
                .arg(home.path()));
    }

    void chromiumNoServiceCookie()
    {
        writeChromiumStore(at(QStringLiteral(".config/chromium/Default/Cookies")), 24, "v10", chromiumKey("peanuts"),
                           {{".example.org", "SUB", "foreign"}, {"xsina.com.cn", "SUB", "alike"}});
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("chromium")).failure,
                 QStringLiteral("Chromium（配置文件 Default）里没有新浪博客的登录信息：请先在 Chromium 里登录 "
                                "blog.sina.com.cn，再试一次"));
    }

    void chromiumWrongKey()
    {
        writeChromiumStore(at(QStringLiteral(".config/chromium/Default/Cookies")), 24, "v10", chromiumKey("walnuts"));
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("chromium")).failure,
                 QStringLiteral("无法解密 Chromium 的 Cookie：密钥不对（浏览器换过密码库，或数据库已损坏）"));
    }

    // A mark this program does not know (Windows' app-bound "v20", say): a line, no guess.
    void chromiumUnknownMark()
    {
        writeChromiumStore(at(QStringLiteral(".config/chromium/Default/Cookies")), 24, "v20", chromiumKey("peanuts"));
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("chromium")).failure,
                 QStringLiteral("Chromium 的 Cookie 用了不认识的加密方式（v20），无法读取"));
    }

    // Values a keyring's key encrypted ("v11"), read where no desktop session runs: a line that
    // says so, at once.
    void chromiumKeyringMissing()
    {
        writeChromiumStore(at(QStringLiteral(".config/chromium/Default/Cookies")), 24, "v11",
                           chromiumKey("HpjaCxOsIvrESgzEEbHLpg=="));
        QElapsedTimer clock;
        clock.start();
        const QString failure = readLogin(LoginSource::Kind::Browser, QStringLiteral("chromium")).failure;
        QVERIFY2(failure.startsWith(QStringLiteral(
                     "无法读取 Chromium 的 Cookie：它们用桌面钥匙环里的密钥加密，而这里没有可用的钥匙环（")),
                 qPrintable(failure));
        QVERIFY2(failure.endsWith(QStringLiteral("）；请在登录了桌面的会话里再试一次")), qPrintable(failure));
        QVERIFY(clock.elapsed() < 10'000);
    }

    // Where Chromium found no keyring, it encrypted "v11" values with an empty password.
    void chromiumEmptyKeyringPassword()
    {
        writeChromiumStore(at(QStringLiteral(".config/chromium/Default/Cookies")), 24, "v11", chromiumKey(""));
        const Outcome read = readLogin(LoginSource::Kind::Browser, QStringLiteral("chromium"));
        QCOMPARE(read.failure, QString());
        QCOMPARE(read.lines, chromiumExpected);
    }

    void firefoxStore_data()
    {
        QTest::addColumn<QString>("root");  // the folder holding profiles.ini, under HOME
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("profile");  // the folder whose cookies are read
        QTest::addColumn<bool>("milliseconds");

        QTest::newRow("the install's default, expiry in milliseconds") << ".config/mozilla/firefox"
                                                                       << "firefox"
                                                                       << "8uicbg7l.default-esr" << true;
        QTest::newRow("the install's default, expiry in seconds") << ".mozilla/firefox"
                                                                  << "firefox"
                                                                  << "8uicbg7l.default-esr" << false;
        QTest::newRow("by name") << ".mozilla/firefox"
                                 << "firefox:default"
                                 << "s0zgqk95.default" << true;
        QTest::newRow("by folder") << ".mozilla/firefox"
                                   << "firefox:s0zgqk95.default"
                                   << "s0zgqk95.default" << true;
        QTest::newRow("by name, an absolute path") << ".mozilla/firefox"
                                                   << "firefox:Work Profile"
                                                   << "{ABS}/elsewhere/w0rk.profile" << true;
        QTest::newRow("snap") << "snap/firefox/common/.mozilla/firefox"
                              << "firefox"
                              << "8uicbg7l.default-esr" << true;
        QTest::newRow("flatpak") << ".var/app/org.mozilla.firefox/.mozilla/firefox"
                                 << "firefox"
                                 << "8uicbg7l.default-esr" << true;
    }

    void firefoxStore()
    {
        QFETCH(QString, root);
        QFETCH(QString, browser);
        QFETCH(QString, profile);
        QFETCH(bool, milliseconds);
        writeFile(at(root + QLatin1String("/profiles.ini")),
                  QByteArray(firefoxProfiles).replace("{ABS}", QFile::encodeName(home.path())));
        for (const QString &folder : {QStringLiteral("8uicbg7l.default-esr"), QStringLiteral("s0zgqk95.default"),
                                      QStringLiteral("{ABS}/elsewhere/w0rk.profile")}) {
            const QString path = folder.startsWith(QLatin1String("{ABS}"))
                ? QString(folder).replace(QLatin1String("{ABS}"), home.path())
                : at(root + QLatin1Char('/') + folder);
            if (folder == profile)
                writeFirefoxStore(path + QLatin1String("/cookies.sqlite"), milliseconds);
            else
                QVERIFY(QDir().mkpath(path));
        }
        const Outcome read = readLogin(LoginSource::Kind::Browser, browser);
        QCOMPARE(read.failure, QString());
        QCOMPARE(read.lines, firefoxExpected);
    }

    // A Firefox that runs holds its database locked, its latest cookies still in the write-ahead
    // log: both are read from their copies.
    void firefoxStoreInUse()
    {
        writeFile(at(QStringLiteral(".mozilla/firefox/profiles.ini")),
                  "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd1234.default-release\nDefault=1\n");
        const QString path = at(QStringLiteral(".mozilla/firefox/abcd1234.default-release/cookies.sqlite"));
        Database db(path);
        db.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; PRAGMA locking_mode = EXCLUSIVE;");
        fillFirefoxStore(db, true);
        QVERIFY(QFileInfo(path + QLatin1String("-wal")).size() > 0);
        const Outcome read = readLogin(LoginSource::Kind::Browser, QStringLiteral("firefox"));
        QCOMPARE(read.failure, QString());
        QCOMPARE(read.lines, firefoxExpected);
    }

    void firefoxFailures()
    {
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("firefox")).failure,
                 QStringLiteral("找不到 Firefox 的配置文件：%1/.mozilla/firefox 里没有 profiles.ini（snap 和 flatpak "
                                "的位置也没有）")
                     .arg(home.path()));
        writeFile(at(QStringLiteral(".mozilla/firefox/profiles.ini")),
                  QByteArray(firefoxProfiles).replace("{ABS}", QFile::encodeName(home.path())));
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("firefox:nobody")).failure,
                 QStringLiteral("Firefox 没有名为 nobody 的配置文件（有：default、default-esr、Work Profile）"));
        QCOMPARE(
            readLogin(LoginSource::Kind::Browser, QStringLiteral("firefox")).failure,
            QStringLiteral("Firefox 的配置文件 %1/.mozilla/firefox/8uicbg7l.default-esr 里没有 cookies.sqlite：请先在 "
                           "Firefox 里登录 blog.sina.com.cn")
                .arg(home.path()));
        writeFile(at(QStringLiteral(".mozilla/firefox/8uicbg7l.default-esr/cookies.sqlite")),
                  "not a database, but long enough to look like one's first page");
        const QString damaged = readLogin(LoginSource::Kind::Browser, QStringLiteral("firefox")).failure;
        QCOMPARE(
            damaged,
            QStringLiteral("无法读取 Firefox 的 Cookie 数据库 %1/.mozilla/firefox/8uicbg7l.default-esr/cookies.sqlite"
                           "（file is not a database）")
                .arg(home.path()));
        QCOMPARE(readLogin(LoginSource::Kind::Browser, QStringLiteral("opera")).failure,
                 QStringLiteral("不认识的浏览器 opera：可以读取 firefox、chromium 或 chrome 的登录"));
    }

    void browserProfiles_data()
    {
        QTest::addColumn<QStringList>("made");  // files made under HOME
        QTest::addColumn<QStringList>("found");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("empty folders are no profiles")
            << QStringList{".mozilla/firefox/", ".config/chromium/"} << QStringList{};
        QTest::newRow("each browser its own way")
            << QStringList{".config/mozilla/firefox/profiles.ini", ".config/chromium/Local State",
                           ".config/google-chrome/Default/"}
            << QStringList{"firefox:Firefox", "chromium:Chromium", "chrome:Google Chrome"};
        QTest::newRow("snap and flatpak") << QStringList{"snap/firefox/common/.mozilla/firefox/profiles.ini",
                                                         ".var/app/com.google.Chrome/config/google-chrome/Local State"}
                                          << QStringList{"firefox:Firefox", "chrome:Google Chrome"};
        QTest::newRow("chromium snap") << QStringList{"snap/chromium/common/chromium/Default/"}
                                       << QStringList{"chromium:Chromium"};
    }

    void browserProfiles()
    {
        QFETCH(QStringList, made);
        QFETCH(QStringList, found);
        for (const QString &path : made) {
            if (path.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(at(path)));
            else
                writeFile(at(path), "[General]\n");
        }
        QStringList seen;
        for (const BrowserProfile &profile : FindBrowserProfiles())
            seen.append(profile.browser + QLatin1Char(':') + profile.displayName);
        QCOMPARE(seen, found);
    }

    void noneIsEmpty()
    {
        const Result<LoginRead> read = ReadLogin({});
        QVERIFY(read.ok());
        QVERIFY(read->login.isEmpty());
        QVERIFY(read->warnings.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_LoginFiles)
#include "tst_loginfiles.moc"
