// Twenty backups of one blog in a row on a faulty fake service, then one without faults: every
// article ever published must be in the backup exactly once, byte for byte, and listed once;
// config.ini must be intact.
#include "BackupRig.h"
#include "ProfileFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// The same number for the same bytes on every machine (unlike qHash, whose hash may use the
// processor's AES instructions where it has them).
quint64 fnv1a(const QByteArray &bytes)
{
    quint64 h = 14695981039346656037ull;
    for (char c : bytes)
        h = (h ^ quint8(c)) * 1099511628211ull;
    return h;
}

}  // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void twentyRunsOnAFaultyServiceLoseNothing()
    {
        BackupRig rig({.pageSize = 5});
        std::atomic<bool> faulty{true};
        std::atomic<int> faults{0}, resets{0}, errors{0}, silences{0}, truncations{0};
        // The faults are a plan fixed by the seed: whether the n-th request for an address fails,
        // and how, depends on the seed, the address and n only, never on which of the run's
        // threads asks first. The same seed gives the same faults, run after run.
        bool seedGiven = false;
        const quint64 seed = qgetenv("QUELMARK_SOAK_SEED").toULongLong(&seedGiven);
        const quint64 planSeed = seedGiven ? seed : 20261220;
        std::printf("soak: seed %llu (QUELMARK_SOAK_SEED=%llu repeats this run)\n", (unsigned long long)planSeed,
                    (unsigned long long)planSeed);
        std::fflush(stdout);
        std::mutex planMutex;
        QHash<QByteArray, int> asked;
        rig.tamper = [&](const Request &r, Reply &reply) {
            if (!faulty || reply.status != 200)
                return;
            int n;
            {
                std::lock_guard lock(planMutex);
                n = asked[r.target]++;
            }
            QRandomGenerator64 plan(planSeed ^ fnv1a(r.target) ^ (quint64(n) << 40));
            const quint64 dice = plan.bounded(10), kind = plan.bounded(4);
            if (dice != 0)
                return;
            ++faults;
            switch (kind) {
            case 0:
                reply.resetAfter = reply.body.size() / 2;
                ++resets;
                break;
            case 1:
                reply = Reply::status_(500, "Internal Server Error", "<html>busy</html>");
                ++errors;
                break;
            case 2:
                reply.silentMs = 3'000;  // longer than the rig's stall bound
                ++silences;
                break;
            default:
                // A truncated page: the length promised, half the body sent.
                reply.closeAfter = reply.body.size() / 2;
                ++truncations;
                break;
            }
        };
        rig.setStop("other", "http://keep/me");

        QRandomGenerator publishing(7);
        rig.blog.publish(25);
        int runs = 0;
        for (; runs < 20; ++runs) {
            rig.backup();
            rig.blog.publish(int(publishing.bounded(6)));
        }
        faulty = false;
        rig.backup();
        ++runs;

        // Every article exactly once: one row, whose link opens its page byte for byte, and no
        // page without a row.
        const QString audit = rig.audit();
        const int published = rig.blog.articleCount();
        const int pages = int(rig.articleFiles().size());
        // No page on disk that is not a whole article.
        int broken = 0;
        for (const QString &name : rig.articleFiles())
            broken += !readBytes(rig.userFolder() + "/html/" + name).endsWith("\r\n</body>\r\n</html>");

        std::printf("soak: runs %d, requests %d, faults injected %d (resets %d, 500 replies %d, silences %d, "
                    "truncations %d), articles published %d, pages saved %d, broken pages %d, audit: %s\n",
                    runs, rig.server.requestCount(), faults.load(), resets.load(), errors.load(), silences.load(),
                    truncations.load(), published, pages, broken, audit.isEmpty() ? "each once" : qPrintable(audit));
        std::fflush(stdout);
        QVERIFY(faults > 0);
        QVERIFY2(audit.isEmpty(), qPrintable(audit));
        QCOMPARE(pages, published);
        QCOMPARE(broken, 0);
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));
        QCOMPARE(rig.stop("other"), QStringLiteral("http://keep/me"));
        const QByteArray checked = BackupRig::clock().date().toString(Qt::ISODate).toLatin1();
        QCOMPARE(readBytes(rig.root.filePath("config.ini")),
                 "[other]\r\nlastURL=http://keep/me\r\nlistChecked=" + checked
                     + "\r\n[testblog]\r\nlastURL=" + rig.stop().toLatin1() + "\r\nlistChecked=" + checked + "\r\n");

        // The audit sees a duplicate: a second page of one article, and then a row for it too.
        const QString index = QString::fromUtf8(rig.index());
        static const QRegularExpression firstRow(QStringLiteral("<tr><td>.*?href=\"(html/[^\"]*)\".*?</tr>\r\n"));
        const QRegularExpressionMatch row = firstRow.match(index);
        QVERIFY(row.hasMatch());
        const QString page = QUrl::fromLocalFile(rig.userFolder() + "/").resolved(QUrl(row.captured(1))).toLocalFile();
        QVERIFY(QFile::copy(page, rig.userFolder() + "/html/copy.html"));
        QVERIFY2(rig.audit() == "a page no row links to: copy.html", qPrintable(rig.audit()));
        writeBytes(rig.userFolder() + "/testblog.html",
                   (index + QString(row.captured()).replace(row.captured(1), "html/copy.html")).toUtf8());
        QVERIFY2(rig.audit().contains("listed 2 times"), qPrintable(rig.audit()));
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
