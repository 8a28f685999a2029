#include "TextSearch.h"

#include <QTest>

using namespace quelmark;

class TestTextSearch : public QObject {
    Q_OBJECT
private slots:
    void find_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("at start") << "ab"
                                  << "abc" << qsizetype(1);
        QTest::newRow("first of several") << "b"
                                          << "abcb" << qsizetype(2);
        QTest::newRow("at end") << "c"
                                << "abc" << qsizetype(3);
        QTest::newRow("absent") << "x"
                                << "abc" << qsizetype(0);
        QTest::newRow("case-sensitive") << "A"
                                        << "abc" << qsizetype(0);
        QTest::newRow("empty pattern") << ""
                                       << "abc" << qsizetype(0);
        QTest::newRow("empty text") << "a"
                                    << "" << qsizetype(0);
        QTest::newRow("longer than text") << "abcd"
                                          << "abc" << qsizetype(0);
        QTest::newRow("CJK") << "目录"
                             << "博文目录" << qsizetype(3);
        // Positions count UTF-16 units: the emoji before takes two.
        QTest::newRow("surrogate pair") << "x" << QStringLiteral("\U0001F600x") << qsizetype(3);
    }
    void find()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(qsizetype, expected);
        QCOMPARE(Find(pattern, text), expected);
    }

    void slice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("middle") << "abcdef" << qsizetype(2) << qsizetype(3) << "bcd";
        QTest::newRow("whole") << "abc" << qsizetype(1) << qsizetype(3) << "abc";
        QTest::newRow("index 0 starts at first") << "abcdef" << qsizetype(0) << qsizetype(2) << "ab";
        QTest::newRow("negative index starts at first") << "abcdef" << qsizetype(-5) << qsizetype(3) << "abc";
        QTest::newRow("index at last") << "abc" << qsizetype(3) << qsizetype(5) << "c";
        QTest::newRow("index past end") << "abc" << qsizetype(4) << qsizetype(1) << "";
        QTest::newRow("count 0") << "abc" << qsizetype(1) << qsizetype(0) << "";
        QTest::newRow("negative count") << "abc" << qsizetype(2) << qsizetype(-1) << "";
        QTest::newRow("count past end stops at end") << "abc" << qsizetype(2) << qsizetype(100) << "bc";
        QTest::newRow("empty text") << "" << qsizetype(1) << qsizetype(1) << "";
    }
    void slice()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, index);
        QFETCH(qsizetype, count);
        QFETCH(QString, expected);
        QCOMPARE(Slice(text, index, count).toString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
