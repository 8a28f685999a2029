#include "ArticleAddress.h"
#include "ArticleFromReply.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "ImageReferences.h"
#include "ServiceHosts.h"

#include <QTest>

using namespace quelmark;

namespace {
// The src a lazy picture carries until its real address, held in real_src, takes its place.
const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");

// An article page around head and body bytes, with the page title's bytes given too.
QByteArray pageOf(const QByteArray &title, const QByteArray &head, const QByteArray &body)
{
    // The "_blog" tail goes when the title is cut out: a row that gives "t" expects "1 t", the "1
    // " being added by madePage. The turnBoxzz and shareUp divs end the heading and the body, and
    // neither is saved.
    return "<html><head><title>" + title + "_blog</title></head><body>" + "<div id=\"articlebody\" class=\"artical\">"
        + head + "<div class=\"turnBoxzz\">x</div>" + "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">"
        + body + "<div class=\"shareUp\">s</div></body></html>";
}

const QByteArray top = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n<title>";

// The saved page's bytes for a title and what its heading block and body hold after their markers.
QByteArray savedOf(const QByteArray &title, const QByteArray &head, const QByteArray &body)
{
    return top + title + "</title>\r\n</head>\r\n<body>\r\n<div id=\"articlebody\" class=\"artical\">" + head
        + "</div><div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">" + body + "\r\n</body>\r\n</html>";
}

// The page a worker makes of a fetched body, as the one article a run saves first; with pictures,
// each one's src pointed at its local copy, as a worker points those that arrived.
QByteArray madePage(const QByteArray &body, bool links, bool pictures)
{
    const QString base = QStringLiteral("http://blog.sina.com.cn/");
    const ArticleLinkRule rule{ServiceHosts(base), QStringLiteral("blog_1"), QStringLiteral("../links/")};
    ArticleFromReply article = MakeArticleFromReply(body, {1, placeholder, links ? &rule : nullptr});
    PageBytes &page = article.made.page;
    if (pictures) {
        RewriteWholeContent(page, [](QString &content) {
            const QList<ImageRef> refs = FindImages(content, true);
            for (qsizetype i = refs.size() - 1; i >= 0; --i)
                content.replace(refs[i].valueStart, refs[i].valueLength, QStringLiteral("../images/x.jpg"));
        });
    }
    return page.joined();
}
}  // namespace

// Pages with bytes that are not UTF-8 in each part the page is cut into and rewritten by: every
// broken byte reads as U+FFFD (EF BF BD) on disk, wherever it stands, and an address with one
// names no article.
class TestOnePath : public QObject {
    Q_OBJECT
private slots:
    void brokenBytesReadAsReplacement_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("links");
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray lazy = "<img src=\"" + placeholder.toLatin1() + "\" real_src=\"http://p/a.jpg\">";
        const QByteArray lazyPlain = "<img src=\"http://p/a.jpg\">";
        const QByteArray r = "\xEF\xBF\xBD";
        QTest::newRow("valid") << pageOf("春", "H", "B" + lazy) << false << false
                               << savedOf("1 春", "H", "B" + lazyPlain);
        // The literal is split because a hex escape takes in all hex digits that follow it: with
        // the b attached it would be one escape too large for a char.
        QTest::newRow("lone byte in body") << pageOf("t", "H",
                                                     "a\xFF"
                                                     "b")
                                           << false << false << savedOf("1 t", "H", "a" + r + "b");
        // E4 opens a three-byte sequence whose last byte is missing. Both bytes present get a
        // replacement of their own, not one for the pair.
        QTest::newRow("cut sequence ends body")
            << pageOf("t", "H", "a\xE4\xB8") << false << false << savedOf("1 t", "H", "a" + r + r);
        QTest::newRow("cut sequence ends head")
            << pageOf("t", "H\xE4\xB8", "B") << false << false << savedOf("1 t", "H" + r + r, "B");
        QTest::newRow("cut sequence starts body") << pageOf("t", "H",
                                                            "\xB8"
                                                            "B")
                                                  << false << false << savedOf("1 t", "H", r + "B");
        QTest::newRow("cut sequence ends title")
            << pageOf("t\xE6", "H", "B") << false << false << savedOf("1 t" + r, "H", "B");
        QTest::newRow("broken byte in a lazy image")
            << pageOf("t", "H", "\xFF" + lazy + "\xC3") << false << false << savedOf("1 t", "H", r + lazyPlain + r);
        QTest::newRow("broken byte in a lazy image tag")
            << pageOf("t", "H",
                      "<img alt=\"\xFF\" src=\"" + placeholder.toLatin1() + "\" real_src=\"http://p/\xE4.jpg\">")
            << false << false << savedOf("1 t", "H", "<img alt=\"" + r + "\" src=\"http://p/" + r + ".jpg\">");
        // The link rule is on, yet the address keeps its host and path and just has the byte
        // replaced; it must not be pointed at ../links/blog_2.html.
        QTest::newRow("broken byte in a link")
            << pageOf("t", "H", "<a href=\"http://blog.sina.com.cn/s/blog_2.html\xFF\">\xE4</a>") << true << false
            << savedOf("1 t", "H", "<a href=\"http://blog.sina.com.cn/s/blog_2.html" + r + "\">" + r + "</a>");
        // The lazy picture's real address moves into src before the pictures are rewritten, so
        // both tags end up alike.
        QTest::newRow("pictures, valid") << pageOf("t", "H", "<img src=\"http://p/a.jpg\">" + lazy) << false << true
                                         << savedOf("1 t", "H",
                                                    "<img src=\"../images/x.jpg\"><img src=\"../images/x.jpg\">");
        QTest::newRow("pictures, a broken byte in one")
            << pageOf("t", "H", "\xFF<img src=\"http://p/\xE4.jpg\">") << false << true
            << savedOf("1 t", "H", r + "<img src=\"../images/x.jpg\">");
        // The '>' inside the quotes must not end the tag. The link's address is valid, so it is
        // rewritten although the link's text holds a broken byte.
        QTest::newRow("pictures, a '>' in a quoted src, links")
            << pageOf("t", "H",
                      "<img src=\"http://p/a>b.jpg\"><a href=\"http://blog.sina.com.cn/s/blog_2.html\">\xFF</a>")
            << true << true
            << savedOf("1 t", "H", "<img src=\"../images/x.jpg\"><a href=\"../links/blog_2.html\">" + r + "</a>");
    }

    void brokenBytesReadAsReplacement()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, links);
        QFETCH(bool, pictures);
        QFETCH(QByteArray, saved);
        QCOMPARE(madePage(body, links, pictures), saved);
    }
};

QTEST_GUILESS_MAIN(TestOnePath)
#include "tst_onepath.moc"
