#include "ListFetch.h"
#include "ListScraper.h"
#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

class TestScrapers : public QObject {
    Q_OBJECT
    const QString base = QStringLiteral("http://blog.example/");

private slots:
    void firstListPageFromTheNavigationBar()
    {
        const QString home = fixture("home.html", base, "taqing");
        QCOMPARE(FirstListAddress(home, base, "taqing"), base + "s/articlelist_1234567890_0_1.html");
    }

    void firstListPageOnPagesLackingMarkers_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        const QString home = fixture("home.html", base, "taqing");
        QTest::newRow("empty page") << QString() << QString();
        QTest::newRow("no catalogue marker") << QString(home).remove("博文目录") << QString();
        // Without the home tab no link is taken for the catalogue's.
        QTest::newRow("no home anchor") << "<a href=\"http://x/early\">e</a>" + QString(60, '.')
                + "<a href=\"http://x/late\">博文目录</a>"
                                        << QString();
        // The service may write the name in other case than it was typed: it is the home tab.
        QTest::newRow("user name in other case")
            << fixture("home.html", base, "TaQing") << base + "s/articlelist_1234567890_0_1.html";
        QTest::newRow("no quote after the next link")
            << "<a href=\"" + base + "taqing\" class=\"on\">首页</a><a href=\"x博文目录" << QString();
    }
    void firstListPageOnPagesLackingMarkers()
    {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        QCOMPARE(FirstListAddress(page, base, "taqing"), expected);
    }

    // After a move between http and https the home tab names the blog under the other scheme.
    void homeTabUnderEitherScheme_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("written");
        QTest::newRow("http base, https page") << "http://blog.example/"
                                               << "https://blog.example/";
        QTest::newRow("https base, http page") << "https://blog.example/"
                                               << "http://blog.example/";
        QTest::newRow("https base, protocol-relative page") << "https://blog.example/"
                                                            << "//blog.example/";
        QTest::newRow("http base, https page, other case") << "http://blog.example/"
                                                           << "HTTPS://blog.example/";
    }
    void homeTabUnderEitherScheme()
    {
        QFETCH(QString, base);
        QFETCH(QString, written);
        const QString home = fixture("home.html", written, "taqing");
        const QString completed = written.startsWith("//") ? "https:" + written : written;
        QCOMPARE(FirstListAddress(home, base, "taqing"), completed + "s/articlelist_1234567890_0_1.html");
    }

    void listPageAddresses_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        const QString first = "http://b/s/articlelist_1234567890_0_1.html";
        QTest::newRow("page 1") << first << 1 << first;
        QTest::newRow("page 2") << first << 2 << "http://b/s/articlelist_1234567890_0_2.html";
        QTest::newRow("page 10") << first << 10 << "http://b/s/articlelist_1234567890_0_10.html";
        QTest::newRow("the last six characters whatever they are")
            << "http://b/s/listXYZ.htm" << 3 << "http://b/s/listX3.html";
        QTest::newRow("no first page") << QString() << 1 << "1.html";
    }
    void listPageAddresses()
    {
        QFETCH(QString, first);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(ListPageAddress(ListPageStem(first), n), expected);
    }

    void articleAddressesOfAListPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("expected");
        const QString span = "<span class=\"atc_title\">";
        QTest::newRow("fixture") << fixture("list.html", base)
                                 << QStringList{base + "s/blog_4a5b6c0100abc3.html",
                                                base + "s/blog_4a5b6c0100abc2.html",
                                                base + "s/blog_4a5b6c0100abc1.html"};
        QTest::newRow("no title span") << QString("<html><body>nothing</body></html>") << QStringList{};
        QTest::newRow("other spacing is not found")
            << QString("<span class='atc_title'><a href=\"x\">t</a>") << QStringList{};
        const QString tail = "</div>\n</body>\n</html>\n";
        QTest::newRow("duplicates kept") << span + "<a href=\"A\">" + span + "<a href=\"A\">" + span + "<a href=\"B\">x"
                + tail << QStringList{"A", "A", "B"};
        QTest::newRow("first href= after the span, in whatever attribute")
            << span + "<a data-href=\"D\" href=\"A\">x" + tail << QStringList{"D"};
        // An address right at the end of the page is still found.
        QTest::newRow("no tail") << span + "<a href=\"A\">" + span + "<a href=\"B\">" << QStringList{"A", "B"};
        QString many;
        QStringList expected;
        for (int i = 0; i < 300; ++i) {
            many += span + QStringLiteral("<a href=\"u%1\">t</a></span>").arg(i);
            expected.append(QStringLiteral("u%1").arg(i));
        }
        QTest::newRow("300 articles and a short tail") << many + "</html>" << expected;
        QTest::newRow("no quote at all gives an empty entry") << span + "plain title</span>" << QStringList{""};
    }
    void articleAddressesOfAListPage()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, expected);
        QCOMPARE(ArticleAddresses(page), expected);
    }

    void laterMarkupAddressesAreCompleted()
    {
        const QString service = "http://blog.sina.com.cn/";
        QCOMPARE(FirstListAddress(fixture("home-later.html", {}, "taqing"), service, "taqing"),
                 service + "s/articlelist_1234567890_0_1.html");
        QCOMPARE(ArticleAddresses(fixture("list-later.html")),
                 (QStringList{service + "s/blog_4a5b6c0100abc5.html?tj=1", service + "s/blog_4a5b6c0100abc4.html"}));
        // Named protocol-relative by a list page on https (an https base), it is an https address.
        QCOMPARE(ArticleAddresses(fixture("list-later.html"), u"https:"),
                 (QStringList{"https://blog.sina.com.cn/s/blog_4a5b6c0100abc5.html?tj=1",
                              "http://blog.sina.com.cn/s/blog_4a5b6c0100abc4.html"}));
    }

    void fetchedPagesAndFailures()
    {
        const QString user = "taqing";
        QString origin;
        LoopbackServer server([&](const Request &r) {
            const QString b = origin + "/";
            if (r.target == "/taqing")
                return Reply::ok(fixture("home.html", b, user).toUtf8());
            if (r.target == "/s/articlelist_1234567890_0_1.html")
                return Reply::ok(fixture("list.html", b).toUtf8());
            return Reply::status_(404, "Not Found", fixture("list.html", b).toUtf8());
        });
        origin = server.origin();
        const Result<QString> home = FetchFirstListAddress(origin + "/", user, {});
        QVERIFY2(home.ok(), qPrintable(home.error()));
        QCOMPARE(*home, origin + "/s/articlelist_1234567890_0_1.html");
        QCOMPARE(GetFirstMulu(origin + "/", user, {}), *home);

        const Result<QStringList> list = FetchListAddresses(*home, {});
        QVERIFY2(list.ok(), qPrintable(list.error()));
        QCOMPARE(list->size(), 3);
        QCOMPARE(GetURLS(*home, {}), *list);
        // An error page that happens to hold title spans lists nothing, and says it failed.
        const QString missing = origin + "/s/articlelist_1234567890_0_2.html";
        QCOMPARE(GetURLS(missing, {}), QStringList{});
        QCOMPARE(FetchListAddresses(missing, {}).error(), QStringLiteral("HTTP 状态码 404"));
        QCOMPARE(GetFirstMulu(origin + "/", "nobody", {}), QString());
        QCOMPARE(FetchFirstListAddress(origin + "/", "nobody", {}).error(), QStringLiteral("HTTP 状态码 404"));
    }
};

QTEST_GUILESS_MAIN(TestScrapers)
#include "tst_scrapers.moc"
