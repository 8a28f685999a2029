// Closing the window during a run: the program (close_during_run, the real window over a slow
// fake service, closed as the first article comes in) ends promptly with code 0, and what was
// written stays: whole article pages, each recorded in .quelmark-saved for the next run to list,
// no stray partial files; the index gets no block until a run's block is complete, so it is
// left empty, as it was.
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace quelmark::test;

class TestCloseDuringRun : public QObject {
    Q_OBJECT
private slots:
    void windowClosedDuringARun()
    {
        QProcess program;
        program.start(QStringLiteral(QUELMARK_CLOSE_DURING_RUN));
        QVERIFY(program.waitForFinished(20'000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString root = QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed();
        QVERIFY(!root.isEmpty());
        struct Remove {
            QString path;
            ~Remove() { QDir(path).removeRecursively(); }
        } remove{root};

        QCOMPARE(readBytes(root + "/testblog/testblog.html"), QByteArray());
        const QDir html(root + "/testblog/html");
        const QStringList pages = html.entryList(QDir::Files);
        QVERIFY2(!pages.isEmpty() && pages.size() < 40, qPrintable(QString::number(pages.size())));
        QVERIFY(readBytes(root + "/testblog/.quelmark-saved").count('\n') >= pages.size());
        QCOMPARE(html.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), pages);
        for (const QString &page : pages)
            QVERIFY2(readBytes(html.filePath(page)).endsWith("</html>"), qPrintable(page));
    }
};

QTEST_GUILESS_MAIN(TestCloseDuringRun)
#include "tst_close_during_run.moc"
