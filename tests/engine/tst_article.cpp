#include "ArticleFromReply.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "IndexRow.h"
#include "SavedPage.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quelmark;
using namespace quelmark::test;

namespace {
// The address that ReplaceContent and ArticlePageBytes are told to look for. It must keep its
// leading scheme: lazyImages_data drops exactly its first 5 characters, "http:", to get the
// protocol-relative form.
const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");

// Whether a page's bytes hold every marker of an article.
bool holdsMarkers(const QString &page) { return GetContent(page.toUtf8()).complete; }

// The content a page is cut into, as text, with its title.
QString contentOf(const QString &page, QString &title)
{
    const QByteArray bytes = page.toUtf8();
    const ArticleBytes cut = GetContent(bytes);
    title = cut.title;
    // The closing div belongs to neither part; it is put between them, as ArticlePageBytes does. A
    // page from which nothing can be cut therefore gives a lone closing div, not an empty string,
    // and several rows below expect just that.
    return QString::fromUtf8(cut.head) + QStringLiteral("</div>") + QString::fromUtf8(cut.body);
}

// Saves the article page for content and title, as a worker saves the page it made.
Result<QString> saveArticle(const QString &folder, const QString &fileStem, const QString &content,
                            const QString &title)
{
    // The bytes go into made first, and the piece is taken from the element held there, so it does
    // not come from a temporary that ends with its statement.
    PageBytes page;
    page.made.append(expectedArticlePage(content, title));
    page.pieces.append(page.made.constLast());
    return SaveArticle(folder, fileStem, page);
}
}  // namespace

class TestArticle : public QObject {
    Q_OBJECT
private slots:
    // The whole road of one article page, as the third article of a run, to the byte.
    void savedPageIsExact()
    {
        const QByteArray page = readBytes(QUELMARK_FIXTURES "/article.html");
        const MadeArticle made = MakeArticle(page, {3, placeholder});
        QVERIFY(made.cut.complete);
        QCOMPARE(made.cut.title, QStringLiteral("春游"));
        const QString numbered = made.title;
        QCOMPARE(numbered, QStringLiteral("3 春游"));

        QTemporaryDir dir;
        const QString stem = ArticleFileStem(numbered);
        QCOMPARE(*SaveArticle(dir.path(), stem, made.page), stem);
        QCOMPARE(readBytes(dir.filePath("3 春游.html")), readBytes(QUELMARK_FIXTURES "/article.expected.html"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"3 春游.html"});
        QCOMPARE(LocalURL(stem), QStringLiteral("html/3 春游.html\" target=_blank>"));
    }

    void pagesLackingMarkers_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        // The parts leave out their end tags on purpose: head is cut where the turn box begins and
        // body where the share block begins, so those two markers end the text, not a matching end
        // tag.
        const QString head = "<div id=\"articlebody\" class=\"artical\">H";
        const QString turn = "<div class=\"turnBoxzz\">";
        const QString body = "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">B";
        const QString share = "<div class=\"shareUp\">S</div></body></html>";
        QTest::newRow("whole") << "<title>T_x" + head + turn + body + share << "T" << head + "</div>" + body;
        // No "<title>": the text starts at its 7th character.
        QTest::newRow("no title marker") << "abcdefgh_xyz"
                                         << "gh"
                                         << "</div>";
        // With neither an underscore nor a title end tag there is nothing to end the title at, so
        // it is empty. The head is still cut, as its own two markers are there.
        QTest::newRow("no underscore at all") << "<title>T" + head + turn + "</html>"
                                              << "" << head + "</div>";
        // A page title without "_" ends at "</title>", not at an underscore in the markup.
        QTest::newRow("title without underscore")
            << "<title>T</title></head>" + head + turn + body + share << "T" << head + "</div>" + body;
        // The body marker holds underscores: the title runs up to the first of them.
        QTest::newRow("underscore only in the body marker")
            << "<title>T" + head + turn + body + share << "T" + head + turn + "<div id=\"sina"
            << head + "</div>" + body;
        // The turn box is what ends the head, so without it the head is empty while the body is
        // still cut. The loss of one part does not spoil the other.
        QTest::newRow("no turn box") << "<title>T_" + head + body + share << "T"
                                     << "</div>" + body;
        // The mirror case: the body has a start but no end, and comes out empty instead of running
        // on to the end of the page.
        QTest::newRow("no share block") << "<title>T_" + head + turn + body << "T" << head + "</div>";
        // Without the body's start the block runs from the first character up to the share block's.
        QTest::newRow("no body") << "<title>T_" + head + turn + share << "T" << head + "</div>T_" + head + turn + "<";
        // A share block right at the end of the page still ends the body.
        QTest::newRow("share block at the very end") << "<title>T_" + head + turn + body + "<div class=\"shareUp\">"
                                                     << "T" << head + "</div>" + body;
        // Nothing is found and nothing is read past the end: title, head and body are all empty,
        // and the closing div is contentOf's own.
        QTest::newRow("empty page") << ""
                                    << ""
                                    << "</div>";
        // The nearer of the two possible ends wins. Were the underscore looked for first, the
        // title would run through its end tag into the class name, up to "a".
        QTest::newRow("title ends before a later underscore") << "<title>T</title><p class=\"a_b\">"
                                                              << "T"
                                                              << "</div>";
    }
    void pagesLackingMarkers()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QString gotTitle;
        // This comparison has to come before the one of the title, because it is contentOf that
        // fills gotTitle.
        QCOMPARE(contentOf(page, gotTitle), content);
        QCOMPARE(gotTitle, title);
        const QByteArray tag = QTest::currentDataTag();
        // The expected answer hangs on the row's name, so a new row that holds every marker must
        // be added to this list. An oddly cut title does not count against a page: the row with
        // its underscore in the body marker is complete.
        QCOMPARE(holdsMarkers(page),
                 tag == "whole" || tag == "underscore only in the body marker" || tag == "share block at the very end"
                     || tag == "title without underscore");
    }

    // Later pages: another body class, protocol-relative and capitalised lazy images.
    void laterMarkupKeepsTheBodyAndItsImages()
    {
        const QByteArray page = fixture("article-later.html").toUtf8();
        const ArticleBytes cut = GetContent(page);
        QVERIFY(cut.complete);
        QCOMPARE(cut.title, QStringLiteral("新文"));
        // The title goes in without a number here, so the expected page holds it bare. The three
        // images cover a plain lazy one, one in capitals and one with a protocol-relative address.
        QCOMPARE(ArticlePageBytes(cut, cut.title, placeholder).joined(),
                 expectedArticlePage(
                     QStringLiteral(
                         "<div id=\"articlebody\" class=\"artical\" favMD5='{\"4a5b6c0100abc5\":\"x\"}'>\n"
                         "<div class=\"articalTitle\">\n<h2 class=\"titName SG_txta\">新文</h2>\n</div>\n</div>"
                         "<div id=\"sina_keyword_ad_area2\" class=\"articalContent   newfont_family\">\n<p>正文。</p>\n"
                         "<p><img src=\"http://s3.sinaimg.cn/middle/a.jpg\" alt=\"a\" /></p>\n"
                         "<p><IMG src=\"http://s3.sinaimg.cn/middle/b.jpg\"></p>\n"
                         "<p><img src=\"http://s1.sinaimg.cn/small/c.jpg\" /></p>\n</div>\n"),
                     QStringLiteral("新文")));
    }

    void laterBodyStartTags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("found");
        QTest::newRow("two spaces") << "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">" << true;
        QTest::newRow("three spaces") << "<div id=\"sina_keyword_ad_area2\" class=\"articalContent   \">" << true;
        QTest::newRow("second class") << "<div id=\"sina_keyword_ad_area2\" class=\"articalContent   newfont_family\">"
                                      << true;
        // The class alone does not make a tag the body's start; the id has to match as well.
        QTest::newRow("other id") << "<div id=\"other\" class=\"articalContent  \">" << false;
    }
    void laterBodyStartTags()
    {
        QFETCH(QString, tag);
        QFETCH(bool, found);
        const QString page = "<title>T_x<div id=\"articlebody\" class=\"artical\">H<div class=\"turnBoxzz\">" + tag
            + "B<div class=\"shareUp\"></div></html>";
        QString title;
        // The closing div in the searched text is what pins the tag to the body's start. When the
        // start is not recognised, the block runs from the page's beginning and still holds the
        // tag followed by "B", so a search without it would succeed for the wrong id too.
        QCOMPARE(contentOf(page, title).contains("</div>" + tag + "B"), found);
        QCOMPARE(holdsMarkers(page), found);
    }

    // Where the exact marker stands, an earlier later-form tag does not move the body's start.
    void exactBodyMarkerWins()
    {
        const QString later = "<div id=\"sina_keyword_ad_area2\" class=\"articalContent   \">";
        const QString exact = "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">";
        const QString page = "<title>T_x<div id=\"articlebody\" class=\"artical\">H<div class=\"turnBoxzz\">" + later
            + "L" + exact + "B<div class=\"shareUp\"></div></html>";
        QString title;
        // Had the earlier tag won, the content would also end in the exact tag and "B", but with
        // "L" before them instead of the joining div.
        QVERIFY(contentOf(page, title).endsWith("</div>" + exact + "B"));
    }

    void lazyImages_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The stretch that gets replaced ends at the name real_src, without its equals sign. It
        // becomes a bare src, which then takes over the value that follows.
        const QString lazy = "src=\"" + placeholder + "\" real_src";
        QTest::newRow("lazy") << "<img " + lazy + "=\"X\" />"
                              << "<img src=\"X\" />";
        QTest::newRow("two") << "<img " + lazy + "=\"X\"><img " + lazy + "=\"Y\">"
                             << "<img src=\"X\"><img src=\"Y\">";
        // The two attributes are replaced just in this order; the other way round the tag stays as
        // it is.
        QTest::newRow("other order") << "<img real_src=\"X\" src=\"" + placeholder + "\">"
                                     << "<img real_src=\"X\" src=\"" + placeholder + "\">";
        // Exactly one blank may stand between the attributes, so a second one leaves the tag
        // unchanged.
        QTest::newRow("two spaces") << "<img src=\"" + placeholder + "\"  real_src=\"X\">"
                                    << "<img src=\"" + placeholder + "\"  real_src=\"X\">";
        QTest::newRow("plain image") << "<img src=\"Z\">"
                                     << "<img src=\"Z\">";
        const QString relative = placeholder.mid(5);
        QTest::newRow("protocol-relative placeholder") << "<img src=\"" + relative + "\" real_src=\"http://X\">"
                                                       << "<img src=\"http://X\">";
        // What follows the name real_src is not touched, hence the blank before the equals sign
        // survives.
        QTest::newRow("blank before equals") << "<img src=\"" + placeholder + "\" real_src =\"http://X\">"
                                             << "<img src =\"http://X\">";
        // Matching ignores case, but the new attribute name is written in small letters while the
        // tag's own name keeps its capitals.
        QTest::newRow("capitals") << "<IMG SRC=\"" + placeholder + "\" REAL_SRC=\"http://X\">"
                                  << "<IMG src=\"http://X\">";
        // An address without a scheme takes the scheme of the page it stands in. In a page opened
        // from disk that would be file, so the image needs "http:" written out.
        QTest::newRow("protocol-relative image") << "<img alt=\"a\" src=\"//s1.sinaimg.cn/x.jpg\">"
                                                 << "<img alt=\"a\" src=\"http://s1.sinaimg.cn/x.jpg\">";
        QTest::newRow("links are left alone") << "<a href=\"//blog.sina.com.cn/\">x</a>"
                                              << "<a href=\"//blog.sina.com.cn/\">x</a>";
    }
    void lazyImages()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The text is changed in place: after this call, before holds the result.
        ReplaceContent(before, placeholder);
        QCOMPARE(before, after);
    }

    void fileNames_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("numbered");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << 3 << "Spring trip"
                               << "3 Spring trip"
                               << "3 Spring trip";
        QTest::newRow("entity removed") << 1 << "a&nbsp;b"
                                        << "1 ab"
                                        << "1 ab";
        QTest::newRow("sharp and colon") << 1 << "C#: what?"
                                         << "1 C#: what?"
                                         << "1 CSharp what";
        QTest::newRow("angle brackets") << 1 << "<b>bold</b>"
                                        << "1 <b>bold</b>"
                                        << "1 (b)bold(b)";
        QTest::newRow("every character") << 7 << "*/\\:?\"<>|#"
                                         << "7 */\\:?\"<>|#"
                                         << "7 ()Sharp";
        QTest::newRow("empty title") << 5 << ""
                                     << "5 "
                                     << "5 ";
        // A numeric reference names its character: cleaned as that character would be.
        QTest::newRow("numeric references") << 4 << "&#60;b&#62; &#x3c;i&#X3E; it&#39;s &#35;1 a&#47;b"
                                            << "4 &#60;b&#62; &#x3c;i&#X3E; it&#39;s &#35;1 a&#47;b"
                                            << "4 (b) (i) it's Sharp1 ab";
        QTest::newRow("references to no character") << 4 << "&#0;&#xD800;&#1114112;&#99999999;"
                                                    << "4 &#0;&#xD800;&#1114112;&#99999999;"
                                                    << "4 \uFFFD\uFFFD\uFFFD\uFFFD";
        QTest::newRow("not references") << 4 << "&#; &#x; &#12 &#a;"
                                        << "4 &#; &#x; &#12 &#a;"
                                        << "4 &Sharp; &Sharpx; &Sharp12 &Sharpa;";
        QTest::newRow("control characters") << 2
                                            << "a\tb\x01"
                                               "c\x7f"
                                            << "2 a\tb\x01"
                                               "c\x7f"
                                            << "2 a_b_c_";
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
        // The units take 3, 4 and 2 bytes in UTF-8, and the limit is 255 bytes, not characters.
        // With "12 " and ".html" taking 8, there are 247 bytes left: 82 of the first unit make 254
        // in all, and 61 of the second make 252.
        for (const QString &unit : {QStringLiteral("长"), QStringLiteral("😀"), QStringLiteral("ab")}) {
            const QString numbered = "12 " + unit.repeated(200);
            const QString stem = ArticleFileStem(numbered);
            QVERIFY(stem.startsWith("12 "));
            QVERIFY(numbered.startsWith(stem));
            QVERIFY((stem + ".html").toUtf8().size() <= 255);
            QVERIFY((stem + unit + ".html").toUtf8().size() > 255);  // cut no shorter than needed
            // The second unit is two UTF-16 code units, and a cut between them would leave half a
            // character that UTF-8 cannot express.
            QVERIFY(!stem.back().isHighSurrogate());
            QTemporaryDir dir;
            QCOMPARE(*saveArticle(dir.path(), stem, "c", numbered), stem);
            QVERIFY(QFile::exists(dir.filePath(stem + ".html")));
            // A second article of that name still gets a name that fits.
            const QString second = *saveArticle(dir.path(), stem, "d", numbered);
            // The suffix needs 4 bytes that the stem has not left free: 254 and 4 would be 258.
            // The stem must therefore be shortened once more before the suffix goes on.
            QVERIFY(second.endsWith(" (2)"));
            QVERIFY((second + ".html").toUtf8().size() <= 255);
            QCOMPARE(readBytes(dir.filePath(second + ".html")), expectedArticlePage("d", numbered));
        }
    }

    // Another article's page keeps its name and its bytes; the new one takes the next free name.
    // The very same page, saved before, is found where it is.
    void existingPagesAreLeftUntouched()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath("1 周记.html"), "an earlier article");
        writeBytes(dir.filePath("1 周记 (2).html"), "another earlier article");
        // Both taken names hold other bytes, so the search passes them and ends at the first free
        // number.
        const Result<QString> saved = saveArticle(dir.path(), "1 周记", "new", "1 周记");
        QCOMPARE(*saved, QStringLiteral("1 周记 (3)"));
        QCOMPARE(readBytes(dir.filePath("1 周记.html")), QByteArray("an earlier article"));
        QCOMPARE(readBytes(dir.filePath("1 周记 (2).html")), QByteArray("another earlier article"));
        QCOMPARE(readBytes(dir.filePath("1 周记 (3).html")), expectedArticlePage("new", "1 周记"));

        // The same bytes again: the search has to get past the two other pages before it meets its
        // own at (3), and then writes nothing.
        const Result<QString> again = saveArticle(dir.path(), "1 周记", "new", "1 周记");
        QCOMPARE(*again, QStringLiteral("1 周记 (3)"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // The index's local link, resolved as a browser resolves an href, names the file on disk.
    void localLinksNameTheirFiles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("localURL");
        QTest::newRow("plain") << "1 春游"
                               << "html/1 春游.html\" target=_blank>";
        QTest::newRow("entity") << "1 Tom &amp; Jerry"
                                << "html/1 Tom %26amp; Jerry.html\" target=_blank>";
        QTest::newRow("quote entity") << "1 say &quot;hi&quot;"
                                      << "html/1 say %26quot;hi%26quot;.html\" target=_blank>";
        QTest::newRow("numeric entity") << "1 it&#39;s &#60;3"
                                        << "html/1 it's (3.html\" target=_blank>";
        QTest::newRow("percent") << "1 100%41 sure"
                                 << "html/1 100%2541 sure.html\" target=_blank>";
        QTest::newRow("sharp") << "1 C#"
                               << "html/1 CSharp.html\" target=_blank>";
    }
    void localLinksNameTheirFiles()
    {
        QFETCH(QString, title);
        QFETCH(QString, localURL);
        const QString stem = ArticleFileStem(title);
        QCOMPARE(LocalURL(stem), localURL);
        QCOMPARE(FileStemOfLocalURL(localURL), stem);
        // What a browser makes of the href: the entity-free text, percent-decoded, under html/.
        const QString href = localURL.left(localURL.indexOf('"'));
        const QUrl resolved = QUrl::fromLocalFile("/backup/taqing/").resolved(QUrl(href));
        QCOMPARE(resolved.toLocalFile(), "/backup/taqing/html/" + stem + ".html");
    }

    void unwritableFolderFailsWithAReason()
    {
        QTemporaryDir dir;
        // The folder is never created, and SaveArticle does not create it either. A missing folder
        // fails for any user, while permission bits would not stop root.
        const Result<QString> r = saveArticle(dir.filePath("missing"), "1 a", "c", "1 a");
        QVERIFY(!r);
        QVERIFY(!r.error().isEmpty());
    }

    void titleIsWrittenUnescaped()
    {
        ArticleBytes cut;
        cut.head = "<p>C";
        cut.body = "</p>";
        QCOMPARE(ArticlePageBytes(cut, "1 <b>&x", placeholder).joined(),
                 expectedArticlePage("<p>C</div></p>", "1 <b>&x"));
        // What a page's head holds for its title, as the run records recognise a saved page by.
        const QByteArray head = ArticlePageHead("1 <b>&x");
        // The head must end right after the title's end tag: a prefix that stopped earlier would
        // also match a page whose title merely begins the same way.
        QVERIFY(head.endsWith("<title>1 <b>&x</title>"));
        QVERIFY(expectedArticlePage("C", "1 <b>&x").startsWith(head));
    }
};

// Gives a main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestArticle)
#include "tst_article.moc"
