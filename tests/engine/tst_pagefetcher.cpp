#include "DecodeUtf8.h"
#include "LoopbackServer.h"
#include "PageFetcher.h"
#include "TestSupport.h"
#include "WireAddress.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <limits>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

// Lets a FetchLimits travel through a test table, whose cells are stored by meta-type. It stands
// outside any namespace, as the macro requires, and before the first use as a column.
Q_DECLARE_METATYPE(quelmark::FetchLimits)

// aReplyTooBigToHoldFailsTheRequest asks for more memory than there is: under a sanitizer that
// must be the failed allocation a plain build sees, not a report that ends the test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
// Each sanitizer's runtime calls the function of its own name, so the setting is given twice.
// extern "C" keeps the names unmangled; otherwise the runtime would not find them.
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The two ways a page is taken in: whole or empty, as the home and list pages are (FetchText), or
// whatever body bytes of a 2xx reply arrived, failure or not (what a reader of FetchPage's body
// gets).
enum class FetchMode { WholeOrEmpty, KeepWhatArrived };
// error, when given, receives why a keep-what-arrived fetch failed (empty when it did not).
QString fetchAs(const QString &address, FetchMode mode, const FetchLimits &limits = {}, QString *error = nullptr)
{
    if (mode == FetchMode::WholeOrEmpty)
        return FetchText(address, limits);
    // Filled by FetchPage when the fetch fails part way. After a success the body is in the result
    // and this stays empty, which is why the last line chooses between the two.
    QByteArray arrived;
    const Result<PageReply> result = FetchPage(address, limits, {}, {}, &arrived);
    if (error)
        *error = result.error();
    return DecodeUtf8(result ? result->body : arrived);
}

// Short bounds on connecting and on silence, so that a test of a failing server ends in about a
// second. The other bounds keep their defaults, and tests that are about one of those set it
// themselves.
FetchLimits quickLimits()
{
    FetchLimits l;
    l.connectTimeout = std::chrono::milliseconds(2000);
    l.stallTimeout = std::chrono::seconds(1);
    return l;
}

}  // namespace

class TestPageFetcher : public QObject {
    Q_OBJECT
private slots:
    void requestOnTheWire()
    {
        LoopbackServer server([](const Request &) { return Reply::ok("hello"); });
        // The %E4 is already escaped and must go out as it is: escaping it again would give %25E4.
        QCOMPARE(fetchAs(server.origin() + "/s/list_1.html?x=1&y=%E4", FetchMode::WholeOrEmpty),
                 QStringLiteral("hello"));
        // The count is checked before the index is used, since a failed QCOMPARE leaves the test
        // and an index into an empty list would end the whole program.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].raw, expectedRequest("/s/list_1.html?x=1&y=%E4", server.port()));
    }

    // As a browser sends what its address bar shows: UTF-8, percent-encoded; what is encoded
    // already stays as it is. The request's other lines are those of every request.
    void charactersOutsideAsciiGoOutPercentEncoded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("a name in Chinese") << u"/踏青"_s << QByteArray("/%E8%B8%8F%E9%9D%92");
        QTest::newRow("a query") << u"/s/文章.html?页=2&q=春"_s
                                 << QByteArray("/s/%E6%96%87%E7%AB%A0.html?%E9%A1%B5=2&q=%E6%98%A5");
        QTest::newRow("beside an encoded one") << u"/%E8%B8%8F青 x"_s << QByteArray("/%E8%B8%8F%E9%9D%92%20x");
        QTest::newRow("outside the first plane") << u"/\U0001F600"_s << QByteArray("/%F0%9F%98%80");
    }
    void charactersOutsideAsciiGoOutPercentEncoded()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        LoopbackServer server([](const Request &) { return Reply::ok("x"); });
        fetchAs(server.origin() + path, FetchMode::WholeOrEmpty);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].raw, expectedRequest(target, server.port()));
    }

    void pathIsSentUnchanged()
    {
        LoopbackServer server([](const Request &) { return Reply::ok("x"); });
        // libcurl by default resolves dot segments before sending, which would make this /b/c.
        fetchAs(server.origin() + "/a/../b/./c", FetchMode::WholeOrEmpty);
        QCOMPARE(server.requests().value(0).target, QByteArray("/a/../b/./c"));
    }

    // A literal space in any address goes out as %20, as in a redirect's target: a list page's,
    // an article's (with its query), and a picture's with its article as the Referer.
    void spacesGoOutAsPercent20_data()
    {
        // The rows hold paths without a host, because the server's port is known only once it
        // runs; an empty referer column means that no Referer header is expected.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refererPath");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("referer");
        QTest::newRow("list page") << "/s/articlelist 1_0_2.html" << QString()
                                   << QByteArray("/s/articlelist%201_0_2.html") << QByteArray();
        QTest::newRow("article, with a query")
            << "/s/blog 1.html?tj=1 2" << QString() << QByteArray("/s/blog%201.html?tj=1%202") << QByteArray();
        QTest::newRow("picture") << "/pics/a b.jpg"
                                 << "/s/blog 1.html" << QByteArray("/pics/a%20b.jpg") << QByteArray("/s/blog%201.html");
    }
    void spacesGoOutAsPercent20()
    {
        QFETCH(QString, path);
        QFETCH(QString, refererPath);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, referer);
        LoopbackServer server([](const Request &) { return Reply::ok("x"); });
        const QByteArray origin = server.origin().toLatin1();
        // The Referer is handed over in its wire form, so the test passes it through WireAddress
        // first, while the page's own address goes in as plain text and is converted inside the
        // fetch.
        const Result<PageReply> fetched
            = FetchPage(server.origin() + path, quickLimits(),
                        refererPath.isEmpty() ? QByteArray() : WireAddress(server.origin() + refererPath));
        QVERIFY2(fetched.ok(), qPrintable(fetched.error()));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].raw,
                 expectedRequest(target, server.port(), referer.isEmpty() ? QByteArray() : origin + referer));
    }

    // An address with a NUL inside (a list page's href can hold one) is no address: it fails
    // without a request, and never fetches the page its first part names in its place.
    void anAddressWithANulIsNotFetched()
    {
        LoopbackServer server([](const Request &) { return Reply::ok("another page"); });
        // The NUL is added as a QChar of its own, between two literals, so it stands inside the
        // string and does not end it.
        const QString address = server.origin() + QStringLiteral("/s/blog_") + QChar(0) + QStringLiteral("1.html");
        // Holds something beforehand to show that the fetch clears it even when it fails before
        // sending a request.
        QByteArray arrived = "left from before";
        const Result<PageReply> fetched = FetchPage(address, quickLimits(), {}, {}, &arrived);
        QVERIFY(!fetched.ok());
        QVERIFY2(fetched.error().startsWith(QStringLiteral("不是 http 地址：")), qPrintable(fetched.error()));
        QVERIFY(arrived.isEmpty());
        // The error alone would not show that nothing was sent: a request for the shortened
        // address would be counted here.
        QCOMPARE(server.requests().size(), 0);
    }

    void startUpRequestSendsReferrerAndFollowsNoRedirect()
    {
        LoopbackServer server([](const Request &) { return Reply::redirect(302, "/elsewhere"); });
        const QString home = server.origin() + "/home/";
        PingHomePage(home, PingLimits());
        // One request although the reply was a 302: the redirect's target was not asked for.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].raw, expectedRequest("/home/", server.port(), home.toLatin1() + "?key=Quelmark"));
    }

    void startUpRequestGivesUpOnASilentHost()
    {
        LoopbackServer server([](const Request &) {
            Reply r = Reply::ok("late");
            // Far longer than the test waits, so the ping can end in time only by giving up on its
            // own bound.
            r.silentMs = 30'000;
            return r;
        });
        QElapsedTimer timer;
        timer.start();
        PingHomePage(server.origin() + "/", PingLimits());
        QVERIFY2(timer.elapsed() < 8'000, "the window would wait too long for the maker's host");
    }

    void redirectsAreFollowedAndTheirBodiesDropped()
    {
        LoopbackServer server([](const Request &r) {
            if (r.target == "/start")
                return Reply::redirect(301, "/middle");
            if (r.target == "/middle")
                return Reply::redirect(302, "final?q=1");  // relative to /middle
            return Reply::ok("the end");
        });
        // Three requests per mode, six in all; the first mode's are 0 to 2, so seen[2] is the one
        // that followed the relative redirect. "final?q=1" replaces the last segment of /middle
        // and gives /final?q=1.
        for (FetchMode mode : {FetchMode::WholeOrEmpty, FetchMode::KeepWhatArrived})
            QCOMPARE(fetchAs(server.origin() + "/start", mode), QStringLiteral("the end"));
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 6);
        QCOMPARE(seen[2].raw, expectedRequest("/final?q=1", server.port()));
    }

    void redirectTargetsGoOutUnderTheSameRule_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("target");  // of the request that follows it
        QTest::newRow("absolute") << QByteArray("http://127.0.0.1:PORT/踏青") << QByteArray("/%E8%B8%8F%E9%9D%92");
        QTest::newRow("from the root") << QByteArray("/文章/页.html?q=春")
                                       << QByteArray("/%E6%96%87%E7%AB%A0/%E9%A1%B5.html?q=%E6%98%A5");
        QTest::newRow("relative") << QByteArray("相对.html") << QByteArray("/dir/%E7%9B%B8%E5%AF%B9.html");
        QTest::newRow("not UTF-8") << QByteArray("/caf\xE9/x") << QByteArray("/caf%E9/x");
        QTest::newRow("percent-encoded") << QByteArray("/%E8%B8%8F") << QByteArray("/%E8%B8%8F");
        QTest::newRow("query only") << QByteArray("?页=2") << QByteArray("/dir/start?%E9%A1%B5=2");
        QTest::newRow("dot segments kept") << QByteArray("../up/./x y") << QByteArray("/dir/../up/./x%20y");
        QTest::newRow("network-path") << QByteArray("//127.0.0.1:PORT/n") << QByteArray("/n");
    }
    void redirectTargetsGoOutUnderTheSameRule()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, target);
        LoopbackServer server([&](const Request &r) {
            if (r.target == "/dir/start")
                return Reply::redirect(302, QByteArray(location).replace("PORT", QByteArray::number(server.port())));
            return Reply::ok("there");
        });
        QCOMPARE(fetchAs(server.origin() + "/dir/start", FetchMode::WholeOrEmpty), QStringLiteral("there"));
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].raw, expectedRequest(target, server.port()));
    }

    void requestsToOneServerShareAConnection()
    {
        LoopbackServer server([](const Request &r) {
            if (r.target == "/moved")
                return Reply::redirect(302, "/b");
            return Reply::ok(r.target);
        });
        QCOMPARE(fetchAs(server.origin() + "/a", FetchMode::WholeOrEmpty), QStringLiteral("/a"));
        QCOMPARE(fetchAs(server.origin() + "/moved", FetchMode::WholeOrEmpty), QStringLiteral("/b"));
        // The ping goes out over the same connection as the page fetches, which the count of one
        // below confirms.
        PingHomePage(server.origin() + "/home", PingLimits());
        const QList<Request> seen = server.requests();
        // Four from three calls: /moved is answered with a redirect, which adds the request for
        // /b.
        QCOMPARE(seen.size(), 4);
        // Byte for byte the requests a new connection carries: no "Connection" header, nothing more.
        QCOMPARE(seen[0].raw, expectedRequest("/a", server.port()));
        QCOMPARE(seen[1].raw, expectedRequest("/moved", server.port()));
        QCOMPARE(seen[2].raw, expectedRequest("/b", server.port()));
        QCOMPARE(seen[3].raw,
                 expectedRequest("/home", server.port(), server.origin().toLatin1() + "/home?key=Quelmark"));
        QCOMPARE(server.connectionCount(), 1);
        for (const Request &r : seen)
            QCOMPARE(r.connection, 1);
    }

    void aClosedConnectionIsTriedAgainOnlyBeforeAnyByte_data()
    {
        QTest::addColumn<Reply>("first");   // the reply to the first request
        QTest::addColumn<Reply>("second");  // to the second request
        QTest::addColumn<Reply>("again");   // to the second request made again, if it is
        QTest::addColumn<QString>("text");  // of the second fetch, what arrived
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("connections");
        const Reply ok = Reply::ok("0123456789");
        // Closes without saying so, so the client learns of it when it wants to use the kept
        // connection again.
        Reply quietClose = Reply::ok("first");
        quietClose.closeAfterReply = true;
        Reply saidClose = Reply::ok("first");
        saidClose.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
        // Takes the request and closes without sending a byte. As nothing of a reply was seen, the
        // request may be made again.
        Reply hangUp;
        hangUp.hangUp = true;
        // Breaks off after 4 of 10 bytes. A reply has begun, so there is no second try, and the
        // reader keeps "0123".
        Reply cut = ok;
        cut.closeAfter = 4;
        Reply reset = ok;
        reset.resetAfter = 4;
        QTest::newRow("closed after the reply, unannounced") << quietClose << ok << ok << "0123456789" << 2 << 2;
        QTest::newRow("Connection: close") << saidClose << ok << ok << "0123456789" << 2 << 2;
        // The first request and the one hung up on use connection 1, the repeated one connection
        // 2: three requests over two connections.
        QTest::newRow("closed on the next request") << ok << hangUp << ok << "0123456789" << 3 << 2;
        // There is one repeat and no more: the second hang-up ends the fetch with nothing, and a
        // fourth request would show in the count.
        QTest::newRow("closed on it twice") << ok << hangUp << hangUp << "" << 3 << 2;
        QTest::newRow("cut mid-body") << ok << cut << ok << "0123" << 2 << 1;
        QTest::newRow("reset mid-body") << ok << reset << ok << "0123" << 2 << 1;
    }
    void aClosedConnectionIsTriedAgainOnlyBeforeAnyByte()
    {
        QFETCH(Reply, first);
        QFETCH(Reply, second);
        QFETCH(Reply, again);
        QFETCH(QString, text);
        QFETCH(int, requests);
        QFETCH(int, connections);
        // Numbers the requests as they arrive and so picks the reply. It is atomic because the
        // handler is called outside this thread, which is waiting in the fetch.
        std::atomic<int> n{0};
        LoopbackServer server([&](const Request &) {
            const int k = ++n;
            return k == 1 ? first : k == 2 ? second : again;
        });
        // Its text is not looked at; the fetch is there to leave a kept connection behind for the
        // second one to find.
        fetchAs(server.origin() + "/first", FetchMode::WholeOrEmpty, quickLimits());
        QCOMPARE(fetchAs(server.origin() + "/second", FetchMode::KeepWhatArrived, quickLimits()), text);
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), requests);
        // Covers the repeated request as well: it must match the first try byte for byte.
        for (qsizetype i = 1; i < seen.size(); ++i)
            QCOMPARE(seen[i].raw, expectedRequest("/second", server.port()));
        QCOMPARE(server.connectionCount(), connections);
    }

    void endlessRedirectChainFails()
    {
        LoopbackServer server([](const Request &) { return Reply::redirect(302, "/again"); });
        FetchLimits limits = quickLimits();
        QCOMPARE(fetchAs(server.origin() + "/", FetchMode::KeepWhatArrived, limits), QString());
        // The first request plus one for each redirect followed. The next 302 exceeds the bound,
        // and the text stays empty because a redirect's body is not kept.
        QCOMPARE(server.requestCount(), limits.maxRedirects + 1);
    }

    void repliesByMode_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("wholeOrEmpty");
        QTest::addColumn<QString>("keepWhatArrived");
        const QByteArray body = "0123456789abcdefghij";
        Reply reset = Reply::ok(body);
        reset.resetAfter = 10;
        Reply closed = Reply::ok(body);
        closed.closeAfter = 10;
        Reply chunked = Reply::ok(body);
        chunked.chunked = true;
        // The cut falls exactly between two chunks, yet it is a failure, since the zero-length
        // chunk that ends such a body did not come. The limit of 12 counts the framing, so 7 bytes
        // of text remain.
        Reply chunkedCut = chunked;
        chunkedCut.closeAfter = 12;  // "7\r\n0123456\r\n" then the close
        // Without a length or chunks the close is itself the end of the body, so this reply counts
        // as whole in both modes.
        Reply byClose = Reply::ok(body);
        byClose.withLength = false;
        QTest::newRow("200") << Reply::ok(body) << QString::fromLatin1(body) << QString::fromLatin1(body);
        // The error page's own text reaches the caller in neither mode, or it would be taken for
        // an article.
        QTest::newRow("404 error page") << Reply::status_(404, "Not Found", "<h1>gone</h1>") << ""
                                        << "";
        QTest::newRow("500") << Reply::status_(500, "Oops", "err") << ""
                             << "";
        QTest::newRow("304") << Reply::status_(304, "Not Modified") << ""
                             << "";
        QTest::newRow("reset mid-body") << reset << ""
                                        << "0123456789";
        QTest::newRow("closed mid-body") << closed << ""
                                         << "0123456789";
        QTest::newRow("chunked") << chunked << QString::fromLatin1(body) << QString::fromLatin1(body);
        QTest::newRow("chunked, cut") << chunkedCut << ""
                                      << "0123456";
        QTest::newRow("ended by close") << byClose << QString::fromLatin1(body) << QString::fromLatin1(body);
        QTest::newRow("204 empty") << Reply::status_(204, "No Content") << ""
                                   << "";
    }
    void repliesByMode()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, wholeOrEmpty);
        QFETCH(QString, keepWhatArrived);
        LoopbackServer server([reply](const Request &) { return reply; });
        QCOMPARE(fetchAs(server.origin() + "/p", FetchMode::WholeOrEmpty, quickLimits()), wholeOrEmpty);
        QCOMPARE(fetchAs(server.origin() + "/p", FetchMode::KeepWhatArrived, quickLimits()), keepWhatArrived);
    }

    void noTlsEverAndNoAddressWithoutHost()
    {
        LoopbackServer server([&](const Request &r) {
            if (r.target == "/to-https")
                return Reply::redirect(302, "https://127.0.0.1:" + QByteArray::number(server.port()) + "/x");
            return Reply::ok("plain");
        });
        // Points TLS at the plain server's port, so an attempt to connect would show in its
        // connection count even though the handshake could not succeed.
        const QString https = QStringLiteral("https://127.0.0.1:%1/x").arg(server.port());
        for (FetchMode mode : {FetchMode::WholeOrEmpty, FetchMode::KeepWhatArrived}) {
            QCOMPARE(fetchAs(https, mode), QString());
            QCOMPARE(fetchAs(server.origin() + "/to-https", mode), QString());
            // An address without a scheme or a host must fail as it stands, not be completed by a
            // guess.
            QCOMPARE(fetchAs(QStringLiteral("1.html"), mode), QString());
            QCOMPARE(fetchAs(QStringLiteral("//127.0.0.1/x"), mode), QString());
        }
        // One request for /to-https per mode; the https address it redirects to is not followed.
        QCOMPARE(server.requestCount(), 2);     // only the two plain requests,
        QCOMPARE(server.connectionCount(), 1);  // on one kept connection: no TLS one was tried
    }

    void proxiesInTheEnvironmentAreIgnored()
    {
        LoopbackServer proxy([](const Request &) { return Reply::ok("from the proxy"); });
        LoopbackServer server([](const Request &) { return Reply::ok("direct"); });
        // Done before the variables are set, so the later fetch is tested with a connection
        // already open to the server.
        fetchAs(server.origin() + "/", FetchMode::WholeOrEmpty);  // a kept connection, then the proxy
        qputenv("http_proxy", proxy.origin().toLatin1());
        qputenv("HTTP_PROXY", proxy.origin().toLatin1());
        qputenv("ALL_PROXY", proxy.origin().toLatin1());
        const QString text = fetchAs(server.origin() + "/", FetchMode::WholeOrEmpty);
        // Cleared before the comparisons, as a failing one returns at once and would leave the
        // proxy set for the tests that follow.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("ALL_PROXY");
        QCOMPARE(text, QStringLiteral("direct"));
        QCOMPARE(proxy.connectionCount(), 0);
        // Both fetches reached the server itself.
        QCOMPARE(server.requestCount(), 2);
    }

    void decodingAsUtf8Always()
    {
        LoopbackServer server([](const Request &r) {
            // The header names iso-8859-1, under which E9 would be a letter. Read as UTF-8 it is a
            // broken byte and becomes U+FFFD, which shows that the header is not heeded.
            Reply reply = Reply::ok(r.target == "/bom" ? QByteArray("\xEF\xBB\xBF<p>\xE6\x98\xA5</p>")
                                                       : QByteArray("caf\xE9 ok"));
            reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=iso-8859-1")));
            return reply;
        });
        // The byte order mark is kept as a character at the start of the text; it is not stripped.
        QCOMPARE(fetchAs(server.origin() + "/bom", FetchMode::WholeOrEmpty), QStringLiteral("\uFEFF<p>春</p>"));
        QCOMPARE(fetchAs(server.origin() + "/latin", FetchMode::WholeOrEmpty), QStringLiteral("caf\uFFFD ok"));
    }

    void silentServerIsBounded()
    {
        LoopbackServer server([](const Request &r) {
            Reply reply = Reply::ok("0123456789");
            if (r.target == "/silent")
                reply.silentMs = 20'000;
            else {
                reply.body += QByteArray(10, 'z');
                reply.closeAfter = 10;
                reply.silentMs = 0;
            }
            return reply;
        });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fetchAs(server.origin() + "/silent", FetchMode::KeepWhatArrived, quickLimits()), QString());
        // The stall bound is one second. Ten leave room for a slow machine and still lie well
        // below the 20 at which the server would answer.
        QVERIFY(timer.elapsed() < 10'000);
    }

    void refusedConnectionGivesEmptyText()
    {
        // Set inside the block, whose end destroys the server: the port was just in use, and
        // nothing listens on it when the fetch is made.
        quint16 port;
        {
            LoopbackServer gone([](const Request &) { return Reply::ok("x"); });
            port = gone.port();
        }
        QCOMPARE(fetchAs(QStringLiteral("http://127.0.0.1:%1/").arg(port), FetchMode::KeepWhatArrived), QString());
    }

    void endlessRepliesAreCutWhateverTheirStatus_data()
    {
        QTest::addColumn<Reply>("reply");
        Reply ok = Reply::ok({});
        Reply notFound = Reply::status_(404, "Not Found");
        Reply failed = Reply::status_(500, "Internal Server Error");
        Reply redirect = Reply::redirect(302, "/elsewhere");
        // An endless reply makes its own bytes, so the fixed body is cleared.
        redirect.body.clear();
        for (Reply *r : {&ok, &notFound, &failed, &redirect})
            r->endless = true;
        QTest::newRow("200") << ok;
        QTest::newRow("404") << notFound;
        QTest::newRow("500") << failed;
        QTest::newRow("302") << redirect;
    }
    void endlessRepliesAreCutWhateverTheirStatus()
    {
        QFETCH(Reply, reply);
        LoopbackServer server([reply](const Request &) { return reply; });
        FetchLimits limits = quickLimits();
        limits.maxBodyBytes = 1 << 20;
        limits.totalTimeout = std::chrono::seconds(30);  // a safety net only: the size bound ends it
        QByteArray arrived;
        const Result<PageReply> result = FetchPage(server.origin() + "/", limits, {}, {}, &arrived);
        QVERIFY(!result.ok());
        // 1 << 20 is 1048576. The text names the size bound, so a fetch ended by the time bound
        // would not pass.
        QCOMPARE(result.error(), QStringLiteral("回复大于 1048576 字节"));
        QVERIFY(arrived.size() <= (1 << 20));
        // Bytes are handed over for the 200 alone. The bodies of the error and redirect replies
        // count towards the bound but do not reach the caller.
        QCOMPARE(arrived.isEmpty(), reply.status != 200);
        // The 302 among the rows is not followed, since its endless body fails the fetch first.
        QCOMPARE(server.requestCount(), 1);
    }

    void tricklesAreBounded_data()
    {
        QTest::addColumn<Reply>("reply");
        // 0 stands for a bound of 30 seconds, long enough not to end the row.
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<QString>("error");  // empty: the whole page arrives
        const QByteArray page(3000, 'p');
        Reply byteByByte = Reply::ok(page);
        byteByByte.trickleMs = 20;  // 50 bytes a second: never a stall, and never done
        // 300 bytes every 100 ms are about 3000 a second, well over the floor of 400 per window,
        // so the total time of 2500 ms is what ends it.
        Reply endless = Reply::ok({});
        endless.endless = true;
        endless.trickleMs = 100;
        endless.trickleBytes = 300;  // fast enough for the rate floor, but it never ends
        // 3000 bytes in steps of 200 make 15 steps, about 3 seconds. Each one-second window sees
        // around 1000 bytes, so the page must arrive whole.
        Reply slowButSteady = Reply::ok(page);
        slowButSteady.trickleMs = 200;
        slowButSteady.trickleBytes = 200;  // 1000 bytes a second, over more than two windows
        QTest::newRow("a byte at a time") << byteByByte << 0 << "1 秒内收到的数据少于 400 字节";
        QTest::newRow("endless, steady") << endless << 2500 << "Operation timed out";
        QTest::newRow("slow but steady") << slowButSteady << 0 << "";
    }
    void tricklesAreBounded()
    {
        QFETCH(Reply, reply);
        QFETCH(int, totalMs);
        QFETCH(QString, error);
        LoopbackServer server([reply](const Request &) { return reply; });
        FetchLimits limits = quickLimits();
        limits.stallTimeout = std::chrono::seconds(5);  // not what these rows are about
        limits.rateWindow = std::chrono::milliseconds(1000);
        limits.minWindowBytes = 400;
        limits.totalTimeout = std::chrono::milliseconds(totalMs > 0 ? totalMs : 30'000);
        const Result<PageReply> result = FetchPage(server.origin() + "/", limits);
        QCOMPARE(result.ok(), error.isEmpty());
        // Compares just the start of the message, because libcurl adds its own figures after
        // "Operation timed out". For a row without an error the message must be empty.
        QVERIFY2(error.isEmpty() ? result.error().isEmpty() : result.error().startsWith(error),
                 qPrintable(result.error()));
        // A failed row is fetched a second time, now through fetchAs, to show that the bytes
        // received before the bound struck are still returned.
        if (result)
            QCOMPARE(result->body, reply.body);
        else  // what arrived is kept, for the article pages
            QVERIFY(!fetchAs(server.origin() + "/", FetchMode::KeepWhatArrived, limits).isEmpty());
    }

    // A gate without room fails the fetch as "later, not now" (NoRoomYet, never Locked, which
    // is another's lock), keeping nothing of the body, also what it had room for before, so that
    // the caller waits for room holding nothing and fetches again; any other failure is neither.
    void aRefusedBodyIsANoRoomYetFailureThatKeepsNothing_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("grants");  // asks for room that the gate grants; -1: every one
        QTest::addColumn<QString>("error");
        const QByteArray body(1 << 20, 'b');
        Reply byClose = Reply::ok(body);
        byClose.withLength = false;  // room is asked for in steps as the body grows
        Reply cut = Reply::ok(body);
        cut.closeAfter = 1000;
        QTest::newRow("with a length, no room") << Reply::ok(body) << 0 << "暂时没有内存容纳这个回复";
        QTest::newRow("no length, no room") << byClose << 0 << "暂时没有内存容纳这个回复";
        QTest::newRow("no length, no room past the first step") << byClose << 1 << "暂时没有内存容纳这个回复";
        QTest::newRow("room") << Reply::ok(body) << -1 << "";
        QTest::newRow("cut short, room") << cut << -1 << "";
    }
    void aRefusedBodyIsANoRoomYetFailureThatKeepsNothing()
    {
        QFETCH(Reply, reply);
        QFETCH(int, grants);
        QFETCH(QString, error);
        LoopbackServer server([reply](const Request &) { return reply; });
        QByteArray arrived;
        int asks = 0;
        const BodyGate gate = [&](qint64) { return grants < 0 || asks++ < grants; };
        const Result<PageReply> fetched = FetchPage(server.origin() + "/", quickLimits(), {}, gate, &arrived);
        const bool room = grants < 0;
        const bool whole = room && reply.closeAfter < 0;
        QCOMPARE(fetched.ok(), whole);
        QCOMPARE(fetched.noRoomYet(), !room);
        QCOMPARE(fetched.kind(), room ? FailureKind::Failed : FailureKind::NoRoomYet);
        if (!error.isEmpty())
            QCOMPARE(fetched.error(), error);
        if (whole)
            QCOMPARE(fetched->body, reply.body);
        QCOMPARE(arrived, whole || !room ? QByteArray() : reply.body.left(reply.closeAfter));
        QCOMPARE(server.requestCount(), 1);
    }

    void aReplyTooBigToHoldFailsTheRequest()
    {
        // A length no memory can hold, within the (raised) size bound: making room for it fails.
        LoopbackServer server([](const Request &) {
            Reply r;
            // Sent as it stands, since no real body could match the length. The number is 807
            // below the largest qint64, so the raised size bound lets it through and the
            // allocation is what fails.
            r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775000\r\n\r\nsome bytes";
            return r;
        });
        FetchLimits limits = quickLimits();
        limits.maxBodyBytes = std::numeric_limits<qint64>::max();
        const Result<PageReply> result = FetchPage(server.origin() + "/", limits);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), QStringLiteral("内存不足"));
        // Even the mode that keeps what arrived gives nothing here: the few bytes sent after the
        // header are not passed on.
        QCOMPARE(fetchAs(server.origin() + "/", FetchMode::KeepWhatArrived, limits), QString());
    }

    void boundsTheClientCannotUseFailTheRequest_data()
    {
        QTest::addColumn<FetchLimits>("limits");
        QTest::addColumn<QString>("error");
        FetchLimits negativeStall = quickLimits();
        negativeStall.stallTimeout = std::chrono::seconds(-1);
        FetchLimits zeroStall = quickLimits();
        zeroStall.stallTimeout = std::chrono::seconds(0);
        FetchLimits negativeSize = quickLimits();
        negativeSize.maxBodyBytes = -1;
        // The message names the libcurl option that refused the value, which is what these rows
        // look for.
        QTest::newRow("negative stall bound") << negativeStall << "CURLOPT_LOW_SPEED_TIME";
        // libcurl takes zero to mean no stall bound at all, so it would accept the value and wait
        // without limit. That is why zero is refused with a message of its own.
        QTest::newRow("zero stall bound") << zeroStall << "为零秒的停顿上限";
        QTest::newRow("negative size bound") << negativeSize << "CURLOPT_MAXFILESIZE_LARGE";
    }
    void boundsTheClientCannotUseFailTheRequest()
    {
        QFETCH(FetchLimits, limits);
        QFETCH(QString, error);
        LoopbackServer server([](const Request &) { return Reply::ok("x"); });
        const Result<PageReply> result = FetchPage(server.origin() + "/", limits);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(error), qPrintable(result.error()));
        // The fetch fails while it is being set up, before anything is sent.
        QCOMPARE(server.requestCount(), 0);
    }

    // A reply that announces more than the bound is refused before any of its body is kept.
    void replyAnnouncedTooLargeKeepsNothing()
    {
        // 3 MiB against a bound of 1 MiB, announced in the Content-Length header.
        LoopbackServer server([](const Request &) { return Reply::ok(QByteArray(3 << 20, 'x')); });
        FetchLimits limits = quickLimits();
        limits.maxBodyBytes = 1 << 20;
        QString error;
        // Unlike the endless 200 above, where bytes arrive before the bound is reached, the length
        // alone settles it here and the text is empty.
        QCOMPARE(fetchAs(server.origin() + "/", FetchMode::KeepWhatArrived, limits, &error), QString());
        QCOMPARE(error, QStringLiteral("回复大于 1048576 字节"));
    }

    void hostHeader_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("host");
        // The port is left out when it is the scheme's own, 80 for http and 443 for https, whether
        // or not the address spells it out.
        QTest::newRow("default port") << "http://blog.sina.com.cn/abc" << QByteArray("blog.sina.com.cn");
        QTest::newRow("explicit 80") << "http://blog.sina.com.cn:80/abc" << QByteArray("blog.sina.com.cn");
        QTest::newRow("other port") << "http://127.0.0.1:8080/" << QByteArray("127.0.0.1:8080");
        QTest::newRow("https") << "https://blog.sina.com.cn/" << QByteArray("blog.sina.com.cn");
        QTest::newRow("https explicit 443") << "https://blog.sina.com.cn:443/" << QByteArray("blog.sina.com.cn");
        QTest::newRow("https other port") << "https://127.0.0.1:8443/" << QByteArray("127.0.0.1:8443");
        // 80 is not the default for https, so it has to stay in the header.
        QTest::newRow("https on 80") << "https://127.0.0.1:80/" << QByteArray("127.0.0.1:80");
        // An empty header marks an address that cannot be fetched: another scheme, or none.
        QTest::newRow("ftp") << "ftp://127.0.0.1/" << QByteArray();
        QTest::newRow("no scheme") << "1.html" << QByteArray();
    }
    void hostHeader()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, host);
        // A test of two functions without a server. The header is read from the wire form of the
        // address, so WireAddress comes first.
        QCOMPARE(WireHostHeader(WireAddress(address)), host);
    }
};

QTEST_GUILESS_MAIN(TestPageFetcher)
#include "tst_pagefetcher.moc"
