// Closing the window during a run: the program (close_during_run, the real window over a slow
// fake service, closed as the first article comes in) ends promptly with code 0, and what was
// written stays: the index block's head, whole article pages, no stray partial files.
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

        QVERIFY(readBytes(root + "/testblog/testblog.html").startsWith("<html>"));
        const QDir html(root + "/testblog/html");
        const QStringList pages = html.entryList(QDir::Files);
        QVERIFY2(!pages.isEmpty() && pages.size() < 40, qPrintable(QString::number(pages.size())));
        QCOMPARE(html.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), pages);
        for (const QString &page : pages)
            QVERIFY2(readBytes(html.filePath(page)).endsWith("</html>"), qPrintable(page));
    }
};

QTEST_GUILESS_MAIN(TestCloseDuringRun)
#include "tst_close_during_run.moc"
