#include "ArticleAddress.h"
#include "ArticleHeading.h"
#include "BlogChoices.h"
#include "ProfileFile.h"
#include "SavedArticles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace Qt::StringLiterals;

// What is read back from a backup on disk: the heading block of a saved page, which article an
// address names, the index page's rows, the blog's choices.
class TestReadBack : public QObject {
    Q_OBJECT
private slots:
    void heading_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("tags");
        const QString time = u"<span class=\"time SG_txtc\">(2009-11-10 15:51:10)</span>"_s;
        const QDateTime when(QDate(2009, 11, 10), QTime(15, 51, 10));
        const QString category = u"<td class=\"blog_class\"><span class=\"SG_txtb\">分类：</span>"
                                 "<a target=\"_blank\" href=\"http://blog.sina.com.cn/s/articlelist_123_4_1.html\">"
                                 "R&amp;D 笔记</a></td>"_s;
        QTest::newRow("later tags, script first") << u"<div id=\"articlebody\" class=\"artical\">"_s + time
                + u"<table><tr><td class=\"blog_tag\"><script>var $tag='旅游,杂谈';</script>"
                  "<span class=\"SG_txtb\">标签：</span><h3><a href=\"x\" target=\"_blank\">旅游</a></h3>"
                  "<h3><a href=\"y\">杂&nbsp;谈</a></h3></td>"_s
                + category + u"</tr></table>"_s << when
                                                  << u"R&D 笔记"_s << QStringList{u"旅游"_s, u"杂\u00a0谈"_s};
        QTest::newRow("2009 tags") << time
                + u"<td class=\"blog_tag\"><h3>标签：</h3><a href=\"a\">春天</a> <a href=\"b\">&lt;b&gt;</a></td>"_s
                                   << when << QString() << QStringList{u"春天"_s, u"<b>"_s};
        QTest::newRow("plain tag text")
            << u"<span class=\"time SG_txtc\">(2009-03-03 10:20:30)</span>\n<div class=\"articalTag\" "
               "id=\"sina_keyword_ad_area\"><span class=\"SG_txtb\">标签：</span>踏青 春游</div>"_s
            << QDateTime(QDate(2009, 3, 3), QTime(10, 20, 30)) << QString() << QStringList{u"踏青"_s, u"春游"_s};
        // A no-break space is part of the name it stands in, as the service's page shows it.
        QTest::newRow("no-break spaces in names")
            << u"<td class=\"blog_tag\"><h3>标签：</h3><a href=\"a\">&nbsp;春&nbsp;天&nbsp;</a>&nbsp;"
               "<a href=\"b\">R&amp;D\n  x</a></td><td class=\"blog_class\"><a href=\"c\">杂&nbsp;谈</a></td>"_s
            << QDateTime() << u"杂\u00a0谈"_s << QStringList{u"春\u00a0天"_s, u"R&D x"_s};
        QTest::newRow("plain tag text, a no-break space inside a tag")
            << u"<div class=\"articalTag\" id=\"sina_keyword_ad_area\"><span class=\"SG_txtb\">标签：</span>"
               "踏&nbsp;青 春游</div>"_s
            << QDateTime() << QString() << QStringList{u"踏\u00a0青"_s, u"春游"_s};
        QTest::newRow("no heading") << u"<p>nothing here</p>"_s << QDateTime() << QString() << QStringList();
        QTest::newRow("broken time") << u"<span class=\"time SG_txtc\">(2009-13-40)</span>"_s << QDateTime()
                                     << QString() << QStringList();
        // Only the heading block counts: a body that quotes the markup names no tag.
        QTest::newRow("tags in the body") << time
                + u"<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \"><td class=\"blog_tag\">"
                  "<h3>标签：</h3><a>假</a></td>"_s
                                          << when << QString() << QStringList();
    }
    void heading()
    {
        QFETCH(QString, page);
        const ArticleHeading heading = ReadArticleHeading(page);
        QTEST(heading.time, "time");
        QTEST(heading.category, "category");
        QTEST(heading.tags, "tags");
    }

    // The title the heading block shows, as a reader sees it: its markup's text.
    void headingTitle_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("the service's heading")
            << u"<div class=\"articalTitle\">\n<h2 id=\"t_4a5b6c0100abc3\" class=\"titName SG_txta\">春游</h2>"_s
            << u"春游"_s;
        QTest::newRow("later markup, no id") << u"<h2 class=\"titName SG_txta\">新文</h2>"_s << u"新文"_s;
        QTest::newRow("markup, references, a script")
            << u"<h2 class=\"titName\">100% <i>真</i> &amp; 假&nbsp;#1 <script>x</script></h2>"_s
            << u"100% 真 & 假 #1"_s;
        QTest::newRow("another class of a like name") << u"<h2 class=\"titNames\">不是</h2>"_s << QString();
        QTest::newRow("only in the body")
            << u"<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \"><h2 class=\"titName\">正文</h2>"_s
            << QString();
        QTest::newRow("no heading") << u"<p>nothing here</p>"_s << QString();
    }
    void headingTitle()
    {
        QFETCH(QString, page);
        QTEST(ReadArticleHeading(page).title, "title");
    }

    // An inline tag adds no space, so 春<b>游</b> stays one word, while paragraph ends and br
    // separate words. Script content goes entirely, even the "<p>no</p>" in its string, and so
    // does the comment. Neighbouring breaks, as between the last paragraph and "end", give a
    // single space.
    void visibleText()
    {
        QCOMPARE(VisibleText(u"<p>春<b>游</b></p><script>var x = '<p>no</p>';</script><p>R&amp;D&nbsp;x</p>"
                             "<!-- note --><br/>end"_s),
                 u"春游 R&D x end"_s);
    }

    void articleId_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << u"http://blog.sina.com.cn/s/blog_4a5b6c0100abc3.html"_s << u"blog_4a5b6c0100abc3"_s;
        QTest::newRow("https, query, fragment")
            << u"https://blog.sina.com.cn/s/blog_4a5b6c0100abc3.html?tj=1#comment"_s << u"blog_4a5b6c0100abc3"_s;
        // An address without a scheme still names its host, and host names compare without regard
        // to case.
        QTest::newRow("protocol-relative, host in capitals")
            << u"//BLOG.sina.com.cn/s/blog_4a5b6c0100abc3.html"_s << u"blog_4a5b6c0100abc3"_s;
        QTest::newRow("port 80") << u"http://blog.sina.com.cn:80/s/blog_12.html"_s << u"blog_12"_s;
        // This host and port count only because articleId() passes them to ServiceHosts; the same
        // host with port 8090 is refused below.
        QTest::newRow("test server") << u"http://127.0.0.1:8089/s/blog_12.html"_s << u"blog_12"_s;
        QTest::newRow("other host") << u"http://blog.example.com/s/blog_12.html"_s << QString();
        QTest::newRow("test server, other port") << u"http://127.0.0.1:8090/s/blog_12.html"_s << QString();
        QTest::newRow("list page") << u"http://blog.sina.com.cn/s/articlelist_12_0_1.html"_s << QString();
        QTest::newRow("relative") << u"/s/blog_12.html"_s << QString();
        QTest::newRow("no id") << u"http://blog.sina.com.cn/s/blog_.html"_s << QString();
        // An id cannot contain a slash, so the part up to "blog_1" is not accepted on its own.
        QTest::newRow("path in the id") << u"http://blog.sina.com.cn/s/blog_1/../x.html"_s << QString();
    }
    void articleId()
    {
        QFETCH(QString, address);
        // ServiceHosts is built from the local test address, yet blog.sina.com.cn must still be
        // recognised beside it.
        QTEST(ServiceArticleId(address, ServiceHosts(u"http://127.0.0.1:8089/"_s)), "id");
    }

    // Rows of every version, a row whose page is gone, an address listed twice, a page that is a
    // link to one, a link that leads nowhere and a row cut short; in a short index page (each page
    // looked up by its path) and a long one (looked up in one listing of the folder).
    void savedArticles_data()
    {
        QTest::addColumn<int>("goneRows");
        QTest::newRow("few rows") << 0;
        QTest::newRow("many rows") << 3'000;
    }
    void savedArticles()
    {
        QFETCH(int, goneRows);
        QTemporaryDir root;
        const BackupLayout layout{root.path(), u"blog"_s, u"blog"_s};
        QVERIFY(QDir().mkpath(layout.articleFolder()));
        for (const QString &name : {u"1 a%b.html"_s, u"2 old&name.html"_s, u"3 again.html"_s, u"6 after.html"_s})
            test::writeBytes(layout.articleFolder() + u'/' + name, "x");
        QVERIFY(QFile::link(u"3 again.html"_s, layout.articleFolder() + u"/4 link.html"_s));
        QVERIFY(QFile::link(u"nowhere.html"_s, layout.articleFolder() + u"/5 nowhere.html"_s));
        const QByteArray row = "<tr><td><a href=\"%1\" target=_blank>[原网页]</a></td><td><a href=\"html/%2\" "
                               "target=_blank>%3</a></td></tr>\r\n";
        auto r = [&](const char *web, const char *local, const char *title) {
            return QByteArray(row).replace("%1", web).replace("%2", local).replace("%3", title);
        };
        QByteArray gone;
        for (int i = 0; i < goneRows; ++i)
            gone += r("http://s/gone" + QByteArray::number(i), "9 gone.html", "9 gone");
        test::writeBytes(layout.indexPage(),
                         "<table>\r\n" + r("http://s/1", "1 a%25b.html", "1 a%b")
                             + r("http://s/2", "2 old&name.html", "2 old&name") + gone + "</table>" + "<table>\r\n"
                             + r("http://s/1", "3 again.html", "3 again") + r("http://s/3", "3 again.html", "3 again")
                             + r("http://s/4", "4 link.html", "4 link") + r("http://s/5", "5 nowhere.html", "5 nowhere")
                             + "<tr><td><a href=\"http://s/cut" + r("http://s/6", "6 after.html", "6 after")
                             + "</table>");
        const QList<SavedArticle> saved = SavedArticles(layout);
        QCOMPARE(saved.size(), 5);
        QCOMPARE(saved[0].webURL, u"http://s/1"_s);
        QCOMPARE(saved[0].fileName(), u"1 a%b.html"_s);
        QCOMPARE(saved[0].fileStem, u"1 a%b"_s);
        QCOMPARE(saved[0].title, u"1 a%b"_s);
        QCOMPARE(saved[0].id, 1);
        QCOMPARE(saved[1].fileName(), u"2 old&name.html"_s);
        QCOMPARE(saved[2].webURL, u"http://s/3"_s);
        QCOMPARE(saved[3].fileName(), u"4 link.html"_s);
        // A row cut short in the middle of the page does not swallow the whole row after it.
        QCOMPARE(saved[4].webURL, u"http://s/6"_s);
        QCOMPARE(saved[4].title, u"6 after"_s);
        QCOMPARE(saved[4].id, 6);
        QSet<QString> seen;
        ScanSavedArticles(layout, seen);
        QCOMPARE(seen,
                 QSet<QString>({u"http://s/1"_s, u"http://s/2"_s, u"http://s/3"_s, u"http://s/4"_s, u"http://s/6"_s}));
    }

    // What a record of a saved article says of itself: the article's id whatever base address
    // saved it, its own title without the run's number, the name of its page.
    void aRecordsIdentityAndOwnTitle_data()
    {
        QTest::addColumn<QString>("webURL");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("articleId");
        QTest::addColumn<QString>("ownTitle");
        QTest::newRow("the service") << u"http://blog.sina.com.cn/s/blog_4701280b0102e0pd.html"_s << u"12 春游"_s
                                     << u"blog_4701280b0102e0pd"_s << u"春游"_s;
        QTest::newRow("a test server, a query")
            << u"http://127.0.0.1:8089/s/blog_1a.html?x=1"_s << u"3 a &amp;  b"_s << u"blog_1a"_s << u"a & b"_s;
        QTest::newRow("not an article page") << u"http://s/1"_s << u"1 x"_s << u"http://s/1"_s << u"x"_s;
        QTest::newRow("no number") << u"http://s/2"_s << u"untitled"_s << u"http://s/2"_s << u"untitled"_s;
    }
    void aRecordsIdentityAndOwnTitle()
    {
        QFETCH(QString, webURL);
        QFETCH(QString, title);
        const blogLink link = SavedArticleRecord(1, title, webURL, u"1 x"_s);
        QTEST(link.articleId(), "articleId");
        QTEST(link.ownTitle(), "ownTitle");
        QCOMPARE(link.fileName(), u"1 x.html"_s);
    }

    void choices()
    {
        QTemporaryDir root;
        const BackupLayout layout{root.path(), u"blog"_s, u"blog"_s};
        // There is no state file yet, so these are the defaults: the catalogue on, the other three
        // off.
        BlogChoices fresh = ReadBlogChoices(layout);
        QVERIFY(!fresh.images && fresh.catalogue && !fresh.localLinks && !fresh.epub);
        // Section and key are in capitals, unlike the layout's blog name and the names used for
        // storing, and must still be found. "off" has to override a default that is on.
        QVERIFY(WriteProfileString(layout.stateFile(), u"BLOG"_s, u"CATALOGUE"_s, u"off"_s).ok());
        // "maybe" is neither a yes nor a no; images must stay off, and the reading of the other
        // choices must not suffer.
        QVERIFY(WriteProfileString(layout.stateFile(), u"blog"_s, u"images"_s, u"maybe"_s).ok());
        QVERIFY(StoreBlogChoice(layout, Choice::Epub, true).ok());
        QVERIFY(StoreBlogChoice(layout, Choice::LocalLinks, true).ok());
        const BlogChoices read = ReadBlogChoices(layout);
        QVERIFY(!read.images && !read.catalogue && read.localLinks && read.epub);
        // The stored choices join the existing [BLOG] section in the order of the calls, with "1"
        // for true. Older lines keep their spelling, even the value that could not be understood.
        QCOMPARE(test::readBytes(layout.stateFile()),
                 "[BLOG]\r\nCATALOGUE=off\r\nimages=maybe\r\nepub=1\r\nlocalLinks=1\r\n");
    }
};

QTEST_GUILESS_MAIN(TestReadBack)
#include "tst_readback.moc"
