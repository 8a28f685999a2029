#include "Article.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

namespace {
const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
}

class TestArticle : public QObject {
    Q_OBJECT
private slots:
    // The whole road of one article page, as the third article of a run, to the byte.
    void savedPageIsExact()
    {
        const QString page = fixture("article.html");
        QVERIFY(HoldsArticleMarkers(page));
        QString title;
        QString content = GetContent(page, title);
        QCOMPARE(title, QStringLiteral("春游"));
        ReplaceContent(content, placeholder);
        const QString numbered = NumberedTitle(3, title);
        QCOMPARE(numbered, QStringLiteral("3 春游"));

        QTemporaryDir dir;
        const QString stem = ArticleFileStem(numbered);
        QCOMPARE(SaveArticle(dir.path(), stem, content, numbered).outcome, SaveResult::Written);
        QCOMPARE(readBytes(dir.filePath("3 春游.html")), readBytes(QUELMARK_FIXTURES "/article.expected.html"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"3 春游.html"});
        QCOMPARE(LocalURL(stem), QStringLiteral("html/3 春游.html\" target=_blank>"));
    }

    void pagesLackingMarkers_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        const QString head = "<div id=\"articlebody\" class=\"artical\">H";
        const QString turn = "<div class=\"turnBoxzz\">";
        const QString body = "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">B";
        const QString share = "<div class=\"shareUp\">S</div></body></html>";
        QTest::newRow("whole") << "<title>T_x" + head + turn + body + share << "T" << head + "</div>" + body;
        // No "<title>": the text starts at its 7th character and loses its last.
        QTest::newRow("no title marker") << "abcdefgh_xyz" << "gh" << "</div>";
        QTest::newRow("no underscore at all") << "<title>T" + head + turn + "</html>" << "" << head + "</div>";
        // The body marker holds underscores: the title runs up to the first of them.
        QTest::newRow("underscore only in the body marker") << "<title>T" + head + turn + body + share
                                                            << "T" + head + turn + "<div id=\"sina" << head + "</div>" + body;
        QTest::newRow("no turn box") << "<title>T_" + head + body + share << "T" << "</div>" + body;
        QTest::newRow("no share block") << "<title>T_" + head + turn + body << "T" << head + "</div>";
        // Without the body's start the block runs from the first character up to the share block's.
        QTest::newRow("no body") << "<title>T_" + head + turn + share << "T" << head + "</div>T_" + head + turn + "<";
        // The text searched has lost its last character: a share block right at the end is missed.
        QTest::newRow("share block at the very end") << "<title>T_" + head + turn + body + "<div class=\"shareUp\">"
                                                     << "T" << head + "</div>";
        QTest::newRow("empty page") << "" << "" << "</div>";
        QTest::newRow("title runs to a later underscore") << "<title>T</title><p class=\"a_b\">" << "T</title><p class=\"a" << "</div>";
    }
    void pagesLackingMarkers()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QString gotTitle;
        QCOMPARE(GetContent(page, gotTitle), content);
        QCOMPARE(gotTitle, title);
        const QByteArray tag = QTest::currentDataTag();
        QCOMPARE(HoldsArticleMarkers(page), tag == "whole" || tag == "underscore only in the body marker");
    }

    void lazyImages_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString lazy = "src=\"" + placeholder + "\" real_src";
        QTest::newRow("lazy") << "<img " + lazy + "=\"X\" />" << "<img src=\"X\" />";
        QTest::newRow("two") << "<img " + lazy + "=\"X\"><img " + lazy + "=\"Y\">" << "<img src=\"X\"><img src=\"Y\">";
        QTest::newRow("other order") << "<img real_src=\"X\" src=\"" + placeholder + "\">"
                                     << "<img real_src=\"X\" src=\"" + placeholder + "\">";
        QTest::newRow("two spaces") << "<img src=\"" + placeholder + "\"  real_src=\"X\">"
                                    << "<img src=\"" + placeholder + "\"  real_src=\"X\">";
        QTest::newRow("plain image") << "<img src=\"Z\">" << "<img src=\"Z\">";
    }
    void lazyImages()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        ReplaceContent(before, placeholder);
        QCOMPARE(before, after);
    }

    void fileNames_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("numbered");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << 3 << "Spring trip" << "3 Spring trip" << "3 Spring trip";
        QTest::newRow("entity removed") << 1 << "a&nbsp;b" << "1 ab" << "1 ab";
        QTest::newRow("sharp and colon") << 1 << "C#: what?" << "1 C#: what?" << "1 CSharp what";
        QTest::newRow("angle brackets") << 1 << "<b>bold</b>" << "1 <b>bold</b>" << "1 (b)bold(b)";
        QTest::newRow("every character") << 7 << "*/\\:?\"<>|#" << "7 */\\:?\"<>|#" << "7 ()Sharp";
        QTest::newRow("empty title") << 5 << "" << "5 " << "5 ";
    }
    void fileNames()
    {
        QFETCH(int, number);
        QFETCH(QString, title);
        QFETCH(QString, numbered);
        QFETCH(QString, stem);
        QCOMPARE(NumberedTitle(number, title), numbered);
        QCOMPARE(ArticleFileStem(numbered), stem);
    }

    void longTitlesGetShortenedNames()
    {
        for (const QString &unit : {QStringLiteral("长"), QStringLiteral("😀"), QStringLiteral("ab")}) {
            const QString numbered = "12 " + unit.repeated(200);
            const QString stem = ArticleFileStem(numbered);
            QVERIFY(stem.startsWith("12 "));
            QVERIFY(numbered.startsWith(stem));
            QVERIFY((stem + ".html").toUtf8().size() <= 255);
            QVERIFY((stem + unit + ".html").toUtf8().size() > 255);  // cut no shorter than needed
            QVERIFY(!stem.back().isHighSurrogate());
            QTemporaryDir dir;
            QCOMPARE(SaveArticle(dir.path(), stem, "c", numbered).outcome, SaveResult::Written);
            QVERIFY(QFile::exists(dir.filePath(stem + ".html")));
        }
    }

    void existingPageIsLeftUntouched()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath("1 a.html"), "earlier copy");
        QCOMPARE(SaveArticle(dir.path(), "1 a", "new", "1 a").outcome, SaveResult::AlreadyThere);
        QCOMPARE(readBytes(dir.filePath("1 a.html")), QByteArray("earlier copy"));
    }

    void unwritableFolderFailsWithAReason()
    {
        QTemporaryDir dir;
        const SaveResult r = SaveArticle(dir.filePath("missing"), "1 a", "c", "1 a");
        QCOMPARE(r.outcome, SaveResult::Failed);
        QVERIFY(!r.error.isEmpty());
    }

    void titleIsWrittenUnescaped()
    {
        QCOMPARE(ArticlePage("C", "1 <b>&x"), expectedArticlePage("C", "1 <b>&x"));
    }
};

QTEST_GUILESS_MAIN(TestArticle)
#include "tst_article.moc"
