#include "ProfileFile.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

class TestProfileFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("config.ini")); }

private slots:
    // The result is ignored on purpose: removing a file that is not there fails harmlessly, and
    // the tests for an absent file need it gone.
    void init() { QFile::remove(path()); }

    void missingFileSectionOrKeyGiveTheFallback()
    {
        // No file exists yet, so this is the missing-file case. QString equality does not tell
        // null from empty, so either passes.
        QCOMPARE(ReadProfileString(path(), "alice", "lastURL"), QString());
        writeBytes(path(), "[bob]\r\nlastURL=http://b\r\n[alice]\r\nother=1\r\n");
        QCOMPARE(ReadProfileString(path(), "carol", "lastURL", "none"), QStringLiteral("none"));
        QCOMPARE(ReadProfileString(path(), "alice", "lastURL", "none"), QStringLiteral("none"));
    }

    void namesMatchWithoutRegardToCase()
    {
        // The spaces around the equals sign and after the address must not become part of the
        // value.
        writeBytes(path(), "[Alice]\r\nLASTURL = http://a/1 \r\n");
        QCOMPARE(ReadProfileString(path(), "alice", "lastURL"), QStringLiteral("http://a/1"));
        QVERIFY(WriteProfileString(path(), "ALICE", "lasturl", "http://a/2").ok());
        // The header keeps the spelling already in the file, while the entry's line is rewritten
        // whole with the caller's spelling of the key and without the old spaces.
        QCOMPARE(readBytes(path()), QByteArray("[Alice]\r\nlasturl=http://a/2\r\n"));
    }

    // What a write does to a file that others wrote: exactly one line changes or is added.
    void writeChangesOnlyItsOwnLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("after");
        // The null byte array means that no file is created beforehand; an empty but non-null one
        // would create an empty file.
        QTest::newRow("new file") << QByteArray() << "alice" << QByteArray("[alice]\r\nlastURL=V\r\n");
        QTest::newRow("value replaced, comments and others kept")
            << QByteArray("; my notes\r\n[bob]\r\nlastURL=B\r\n\r\n[alice]\r\nx=1\r\nlastURL=old\r\ny=2\r\n") << "alice"
            << QByteArray("; my notes\r\n[bob]\r\nlastURL=B\r\n\r\n[alice]\r\nx=1\r\nlastURL=V\r\ny=2\r\n");
        // The new entry goes directly after x=1, so the blank line still separates the two
        // sections.
        QTest::newRow("key added at end of its section, before the blank line")
            << QByteArray("[alice]\r\nx=1\r\n\r\n[bob]\r\nlastURL=B\r\n") << "alice"
            << QByteArray("[alice]\r\nx=1\r\nlastURL=V\r\n\r\n[bob]\r\nlastURL=B\r\n");
        // The missing line break has to be added first, or the new header would run on from the
        // last value as "lastURL=B[alice]".
        QTest::newRow("section added at end of file without final line break")
            << QByteArray("[bob]\r\nlastURL=B") << "alice"
            << QByteArray("[bob]\r\nlastURL=B\r\n[alice]\r\nlastURL=V\r\n");
        QTest::newRow("LF file stays LF")
            << QByteArray("[bob]\nlastURL=B\n") << "alice" << QByteArray("[bob]\nlastURL=B\n[alice]\nlastURL=V\n");
        // Only LF ends a line: a lone CR is part of the line it stands in, here of the entry "x".
        QTest::newRow("lone CR inside a line") << QByteArray("[alice]\r\nx=0\r[b]\r\nlastURL=old\r\n") << "alice"
                                               << QByteArray("[alice]\r\nx=0\r[b]\r\nlastURL=V\r\n");
        // Section names are stored as UTF-8. The emoji takes two UTF-16 units in a QString but
        // four bytes in the file.
        QTest::newRow("UTF-8 section name") << QByteArray("[bob]\r\nlastURL=B\r\n") << "踏青😀"
                                            << QByteArray("[bob]\r\nlastURL=B\r\n[踏青😀]\r\nlastURL=V\r\n");
    }
    void writeChangesOnlyItsOwnLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            writeBytes(path(), before);
        QVERIFY(WriteProfileString(path(), section, "lastURL", "V").ok());
        QCOMPARE(readBytes(path()), after);
        QCOMPARE(ReadProfileString(path(), section, "lastURL"), QStringLiteral("V"));
    }

    // A key taken out: its line goes, every other line stays byte for byte; nothing to take out
    // leaves the file as it is (or missing).
    void removeTakesOnlyItsOwnLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << QByteArray() << QByteArray();
        QTest::newRow("no such section") << QByteArray("[bob]\r\ncookies=B\r\n")
                                         << QByteArray("[bob]\r\ncookies=B\r\n");
        QTest::newRow("no such key") << QByteArray("[alice]\r\nx=1\r\n") << QByteArray("[alice]\r\nx=1\r\n");
        QTest::newRow("the key of its own section, others kept")
            << QByteArray("; notes\r\n[bob]\r\ncookies=B\r\n\r\n[alice]\r\nx=1\r\nCOOKIES = /a\r\ny=2\r\n")
            << QByteArray("; notes\r\n[bob]\r\ncookies=B\r\n\r\n[alice]\r\nx=1\r\ny=2\r\n");
        QTest::newRow("the last line, without its line break")
            << QByteArray("[alice]\nx=1\ncookies=/a") << QByteArray("[alice]\nx=1\n");
    }
    void removeTakesOnlyItsOwnLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            writeBytes(path(), before);
        QVERIFY(RemoveProfileKey(path(), "Alice", "cookies").ok());
        QCOMPARE(QFile::exists(path()), !before.isNull());
        if (!before.isNull())
            QCOMPARE(readBytes(path()), after);
        QCOMPARE(ReadProfileString(path(), "alice", "cookies", "none"), QStringLiteral("none"));
    }

    void crlfFileWrittenElsewhereReads()
    {
        // The CR before each LF must not end up in the value, and one pair of enclosing quotes is
        // dropped on reading.
        writeBytes(path(), "[a]\r\nlastURL=http://x/y.html\r\n[b]\r\nlastURL=\"quoted\"\r\n");
        QCOMPARE(ReadProfileString(path(), "a", "lastURL"), QStringLiteral("http://x/y.html"));
        QCOMPARE(ReadProfileString(path(), "b", "lastURL"), QStringLiteral("quoted"));
    }

    void lineBreaksAreRefusedAndTheFileUntouched_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("value");
        QTest::newRow("value LF") << "a"
                                  << "x\ny";
        QTest::newRow("value CR") << "a"
                                  << "x\ry";
        // Written as it stands, this name would break the header in two and start a section [b] of
        // its own.
        QTest::newRow("section LF") << "a\n[b]"
                                    << "x";
    }
    void lineBreaksAreRefusedAndTheFileUntouched()
    {
        QFETCH(QString, section);
        QFETCH(QString, value);
        writeBytes(path(), "[a]\r\nlastURL=keep\r\n");
        const Status written = WriteProfileString(path(), section, "lastURL", value);
        QVERIFY(!written);
        QCOMPARE(written.error(), QStringLiteral("Unable to write to ") + path());
        QCOMPARE(readBytes(path()), QByteArray("[a]\r\nlastURL=keep\r\n"));
    }

    // Two programs (the window and a scheduled command line, say) write their blogs' values into
    // one config.ini at the same moment: neither loses a value to the other.
    void writersInTwoProcessesLoseNothing()
    {
        writeBytes(path(), "; kept\r\n");
        const int count = 150;
        // Both processes are started before either is waited for, so that their writes can
        // overlap.
        QProcess a, b;
        a.start(QStringLiteral(QUELMARK_PROFILE_WRITER), {path(), "alice", QString::number(count)});
        b.start(QStringLiteral(QUELMARK_PROFILE_WRITER), {path(), "bob", QString::number(count)});
        QVERIFY(a.waitForFinished(60'000) && b.waitForFinished(60'000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        int missing = 0;
        for (int i = 0; i < count; ++i) {
            // Each failed comparison adds 1, so a failure reports how many of the 300 values were
            // lost, not just the first.
            missing += ReadProfileString(path(), "alice", QStringLiteral("k%1").arg(i)) != QStringLiteral("v%1").arg(i);
            missing += ReadProfileString(path(), "bob", QStringLiteral("k%1").arg(i)) != QStringLiteral("v%1").arg(i);
        }
        QCOMPARE(missing, 0);
        QVERIFY(readBytes(path()).startsWith("; kept\r\n"));
        // The lock file beside the profile must be gone once both writers have ended.
        QVERIFY(!QFile::exists(path() + ".lock"));
    }

    void refusedWriteNamesThePath()
    {
        // The parent folders do not exist, and the write must fail rather than create them.
        const QString missing = dir.filePath(QStringLiteral("no/such/folder/config.ini"));
        const Status written = WriteProfileString(missing, "a", "lastURL", "v");
        QVERIFY(!written);
        QCOMPARE(written.error(), QStringLiteral("Unable to write to ") + missing);
    }
};

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
