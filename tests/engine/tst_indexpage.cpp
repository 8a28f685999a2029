#include "IndexPage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace quelmark;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QLocale)

class TestIndexPage : public QObject {
    Q_OBJECT
private slots:
    // The index block's stamp: the short date, a blank and the long time without its time zone;
    // the blank and the time are left out only at exactly 00:00:00, whatever the milliseconds.
    void backupStamp_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("stamp");
        const QDate day(2026, 12, 20);
        const QLocale china(QLocale::Chinese, QLocale::China);      // long time "t HH:mm:ss"
        const QLocale us(QLocale::English, QLocale::UnitedStates);  // 12-hour, "h:mm:ss AP t"
        const QLocale germany(QLocale::German, QLocale::Germany);   // "HH:mm:ss t"
        const QLocale korea(QLocale::Korean, QLocale::SouthKorea);  // 12-hour, "AP h시 m분 s초 t"
        auto at = [&](int h, int m, int s, int ms = 0) { return QDateTime(day, QTime(h, m, s, ms)); };

        QTest::newRow("zh evening") << china << at(21, 30, 5) << u"2026/12/20 21:30:05"_s;
        QTest::newRow("zh midnight") << china << at(0, 0, 0) << u"2026/12/20"_s;
        QTest::newRow("zh midnight and 400 ms") << china << at(0, 0, 0, 400) << u"2026/12/20"_s;
        QTest::newRow("zh midnight and 999 ms") << china << at(0, 0, 0, 999) << u"2026/12/20"_s;
        QTest::newRow("zh one second past midnight") << china << at(0, 0, 1) << u"2026/12/20 00:00:01"_s;
        QTest::newRow("zh one minute past midnight") << china << at(0, 1, 0) << u"2026/12/20 00:01:00"_s;
        QTest::newRow("zh one hour past midnight") << china << at(1, 0, 0) << u"2026/12/20 01:00:00"_s;

        QTest::newRow("us midnight and 400 ms") << us << at(0, 0, 0, 400) << u"12/20/26"_s;
        QTest::newRow("us one second past midnight") << us << at(0, 0, 1) << u"12/20/26 12:00:01 AM"_s;
        QTest::newRow("us noon") << us << at(12, 0, 0) << u"12/20/26 12:00:00 PM"_s;
        QTest::newRow("us last second") << us << at(23, 59, 59, 999) << u"12/20/26 11:59:59 PM"_s;
        QTest::newRow("us in UTC, no zone named")
            << us << QDateTime(day, QTime(0, 0, 1), Qt::UTC) << u"12/20/26 12:00:01 AM"_s;

        QTest::newRow("de one second past midnight and 500 ms")
            << germany << at(0, 0, 1, 500) << u"20.12.26 00:00:01"_s;
        QTest::newRow("de midnight and 1 ms") << germany << at(0, 0, 0, 1) << u"20.12.26"_s;

        QTest::newRow("ko one second past midnight") << korea << at(0, 0, 1) << u"26. 12. 20. 오전 12시 0분 1초"_s;
        QTest::newRow("ko midnight and 400 ms") << korea << at(0, 0, 0, 400) << u"26. 12. 20."_s;

        // Locales whose long time puts the zone in brackets or after a comma: the brackets and
        // the comma go with it.
        QTest::newRow("ca (t)") << QLocale(u"ca_ES"_s) << at(21, 30, 5) << u"20/12/26 21:30:05"_s;
        QTest::newRow("hr (t)") << QLocale(u"hr_HR"_s) << at(21, 30, 5) << u"20. 12. 2026. 21:30:05"_s;
        QTest::newRow("fa (t), Persian digits")
            << QLocale(u"fa_IR"_s) << at(21, 30, 5)
            << u"\u06F2\u06F0\u06F2\u06F6/\u06F1\u06F2/\u06F2\u06F0 \u06F2\u06F1:\u06F3\u06F0:\u06F0\u06F5"_s;
        QTest::newRow("nds 'Klock' (t)") << QLocale(u"nds"_s) << at(21, 30, 5) << u"20.12.26 Klock 21.30:05"_s;
        QTest::newRow("eu (t)") << QLocale(u"eu_ES"_s) << at(9, 5, 0) << u"26/12/20 09:05:00"_s;
        QTest::newRow("be comma before t") << QLocale(u"be_BY"_s) << at(21, 30, 5) << u"20.12.26 21:30:05"_s;
        QTest::newRow("sq comma before t") << QLocale(u"sq_AL"_s) << at(21, 30, 5) << u"20.12.26 9:30:05 E PASDITES"_s;
        QTest::newRow("yue [t]") << QLocale(u"yue_HK"_s) << at(21, 30, 5) << u"2026/12/20 下午9:30:05"_s;
    }
    void backupStamp()
    {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, when);
        QFETCH(QString, stamp);
        QCOMPARE(BackupStamp(when, locale), stamp);
    }

    // A block that meets the file-size limit at any byte of it (as a disk that fills up there
    // would) leaves the file byte for byte as it was, and says so with the system's words; at the block's
    // full length it is there whole. The same for a block given a piece at a time (as a run
    // writes its rows, a slice after another).
    void blockStoppedAtEveryByte_data()
    {
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("whole") << false;
        QTest::newRow("a head, a row after another, a foot") << true;
    }
    void blockStoppedAtEveryByte()
    {
        QFETCH(bool, inPieces);
        std::signal(SIGXFSZ, SIG_IGN);  // as the programs have it: the write fails instead
        QTemporaryDir dir;
        const QString path = dir.filePath(u"testblog.html"_s);
        const QList<blogLink> links = {SavedArticleRecord(1, u"1 一"_s, u"http://b/1"_s, u"1"_s),
                                       SavedArticleRecord(2, u"2 二"_s, u"http://b/2"_s, u"2"_s)};
        const QByteArray before = (IndexHead(u"testblog"_s, u"s"_s) + IndexRows(links) + IndexFoot()).toUtf8();
        const QString block = IndexHead(u"testblog"_s, u"t"_s) + IndexRows(links) + IndexFoot();
        const qint64 whole = before.size() + block.toUtf8().size();
        for (qint64 limit = before.size(); limit <= whole; ++limit) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(before) == before.size());
            file.close();
            IndexPage index;
            QVERIFY(index.open(path));
            QVERIFY(index.closeTornBlock());
            const rlimit cap{rlim_t(limit), RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &cap), 0);
            QStringList pieces
                = {IndexHead(u"testblog"_s, u"t"_s), IndexRows({links[0]}), IndexRows({links[1]}), IndexFoot()};
            const Status appended = inPieces
                ? index.appendBlock([&] { return pieces.isEmpty() ? QByteArray() : pieces.takeFirst().toUtf8(); })
                : index.appendBlock(block);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray after = file.readAll();
            if (limit < whole) {
                QVERIFY2(!appended && appended.error() == u"无法写入索引页 "_s + path + u"（File too large）"_s,
                         qPrintable(QString::number(limit)));
                QVERIFY2(after == before, qPrintable(QString::number(limit)));
            } else {
                QVERIFY(appended);
                QCOMPARE(after, before + block.toUtf8());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestIndexPage)
#include "tst_indexpage.moc"
