// Where a blog's login comes from, as config.ini keeps it: the keys' bytes, one kind clearing the
// other, forgetting, and what a file edited by hand gives.
#include "LoginChoice.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

Q_DECLARE_METATYPE(quelmark::LoginSource::Kind)

class TestLoginChoice : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    BackupLayout layout() const { return *LayoutFor(dir.path(), QStringLiteral("testblog")); }
    QString config() const { return dir.filePath(QStringLiteral("config.ini")); }

private slots:
    void init() { QFile::remove(config()); }

    // Each source stored over what the section held: the bytes after, and the source read back.
    void storedAndReadBack_data()
    {
        using Kind = LoginSource::Kind;
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        const QByteArray other = "[another]\r\ncookies=/theirs.txt\r\n";
        QTest::newRow("a file, first") << QByteArray() << Kind::CookieFile << "/home/a/cookies.txt"
                                       << QByteArray("[testblog]\r\ncookies=/home/a/cookies.txt\r\n");
        QTest::newRow("a browser over a file")
            << QByteArray("[testblog]\r\nlastURL=http://x/1\r\ncookies=/home/a/cookies.txt\r\n") + other
            << Kind::Browser << "chrome:Profile 1"
            << QByteArray("[testblog]\r\nlastURL=http://x/1\r\ncookiesFromBrowser=chrome:Profile 1\r\n") + other;
        QTest::newRow("a file over a browser")
            << QByteArray("[testblog]\r\ncookiesFromBrowser=firefox\r\nimages=1\r\n") << Kind::CookieFile << "/c.txt"
            << QByteArray("[testblog]\r\nimages=1\r\ncookies=/c.txt\r\n");
        QTest::newRow("forgotten")
            << QByteArray("[testblog]\r\ncookiesFromBrowser=firefox\r\ncookies=/c.txt\r\nlastURL=http://x/1\r\n")
                + other
            << Kind::None << "" << QByteArray("[testblog]\r\nlastURL=http://x/1\r\n") + other;
        QTest::newRow("forgotten, none there") << QByteArray() << Kind::None << "" << QByteArray();
    }
    void storedAndReadBack()
    {
        QFETCH(QByteArray, before);
        QFETCH(LoginSource::Kind, kind);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            writeBytes(config(), before);
        QVERIFY(StoreLoginChoice(layout(), {kind, value}).ok());
        QCOMPARE(readBytes(config()), after);
        QCOMPARE(QFile::exists(config()), !after.isEmpty());
        const LoginSource read = ReadLoginChoice(layout());
        QCOMPARE(read.kind, kind);
        QCOMPARE(read.value, value);
    }

    // What a section written by hand gives: blanks around a value are not part of it, an empty
    // value names nothing, and of two keys the file is taken.
    void writtenByHand_data()
    {
        using Kind = LoginSource::Kind;
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks") << QByteArray("Cookies = /c.txt \r\n") << Kind::CookieFile << "/c.txt";
        QTest::newRow("empty") << QByteArray("cookies=\r\ncookiesFromBrowser=\r\n") << Kind::None << "";
        QTest::newRow("both") << QByteArray("cookiesFromBrowser=firefox\r\ncookies=/c.txt\r\n") << Kind::CookieFile
                              << "/c.txt";
        QTest::newRow("another blog's only") << QByteArray() << Kind::None << "";
        // A relative path is config.ini's folder's, wherever the program was started.
        QTest::newRow("relative") << QByteArray("cookies=c.txt\r\n") << Kind::CookieFile << "<config>/c.txt";
        QTest::newRow("relative, in a folder")
            << QByteArray("cookies=./logins/../logins/c.txt\r\n") << Kind::CookieFile << "<config>/logins/c.txt";
    }
    void writtenByHand()
    {
        QFETCH(QByteArray, section);
        QFETCH(LoginSource::Kind, kind);
        QFETCH(QString, value);
        value.replace(QStringLiteral("<config>"), QFileInfo(dir.path()).absoluteFilePath());
        writeBytes(config(), "[testblog]\r\n" + section + "[another]\r\ncookiesFromBrowser=chromium\r\n");
        QVERIFY(QDir::setCurrent(QDir::rootPath()));  // started elsewhere
        const LoginSource read = ReadLoginChoice(layout());
        QCOMPARE(read.kind, kind);
        QCOMPARE(read.value, value);
    }
};

QTEST_GUILESS_MAIN(TestLoginChoice)
#include "tst_loginchoice.moc"
