#include "LoopbackServer.h"
#include "PageFetcher.h"
#include "ServiceHosts.h"
#include "TestAuthority.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

// Where the author's login goes: with every request to the service's own hosts, as the HTTP
// library's cookie engine matches each cookie, and with no other request. The loopback server
// answers as every host: the fetcher is told to find the names there (FetchLimits::resolve).

namespace {

// The login's cookies as a cookie file holds them. A session cookie (expiry 0) and one that
// lasts; a host-only one, one for a path, one expired, one secure.
const QByteArray sub = ".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t_2A25LoginSecretSub";
const QByteArray subp = ".sina.com.cn\tTRUE\t/\tFALSE\t4102444800\tSUBP\t0033WrSecretSubp";
const QByteArray hostOnly = "blog.sina.com.cn\tFALSE\t/\tFALSE\t0\tBLOGONLY\tSecretBlogOnly";
const QByteArray pathOnly = ".sina.com.cn\tTRUE\t/s/\tFALSE\t0\tUNDERS\tSecretUnderS";
const QByteArray expired = ".sina.com.cn\tTRUE\t/\tFALSE\t1\tOLD\tSecretExpired";
const QByteArray secure = ".sina.com.cn\tTRUE\t/\tTRUE\t0\tSECURE\tSecretSecure";

// The library's order: the longer path, the longer domain, the longer name first.
const QByteArray bothCookies = "SUBP=0033WrSecretSubp; SUB=_2A25LoginSecretSub";

// The hosts every test finds on the loopback server.
const QList<QByteArray> names{"blog.sina.com.cn",
                              "control.blog.sina.com.cn",
                              "sina.com.cn",
                              "s1.sinaimg.cn",
                              "static2.photo.sina.com.cn",
                              "login.sina.com.cn",
                              "passport.weibo.com",
                              "example.com",
                              "blog.sina.com.cn.example.com",
                              "www.sina.com.cn"};

// A run's limits for the service at the loopback server: the login to the hosts the service's
// rules give it, no redirect to its login pages, every name above found on the server.
FetchLimits serviceLimits(quint16 port, const QList<QByteArray> &login)
{
    const ServiceHosts hosts(u"http://blog.sina.com.cn/");
    FetchLimits l;
    l.connectTimeout = std::chrono::milliseconds(2000);
    l.stallTimeout = std::chrono::seconds(2);
    l.loginCookies = login;
    l.loginHosts = [hosts](QByteArrayView host) { return hosts.takesLogin(host); };
    l.unfollowedHosts = [hosts](QByteArrayView host) { return hosts.isLoginHost(host); };
    l.loginHttpsHosts = [hosts](QByteArrayView host) { return hosts.speaksHttps(host); };
    l.httpsHosts = [hosts](QByteArrayView host) { return hosts.holds(host); };
    for (const QByteArray &name : names)
        l.resolve.append(name + ':' + QByteArray::number(port) + ":127.0.0.1");
    return l;
}

// The same limits with every name found at its standard ports (80 and 443), as the service's own
// addresses name them, on the loopback server; its certificates trusted through caFile.
FetchLimits standardPortLimits(quint16 port, const QList<QByteArray> &login, const QByteArray &caFile)
{
    FetchLimits l = serviceLimits(port, login);
    l.resolve.clear();
    for (const QByteArray &name : names) {
        for (const char *standard : {":80:", ":443:"})
            l.connectTo.append(name + standard + "127.0.0.1:" + QByteArray::number(port));
    }
    l.caFile = caFile;
    return l;
}

// A test authority's certificate in a file for FetchLimits::caFile, and a server identity of it for
// the service's hosts.
struct Authority {
    Authority()
    {
        QFile f(dir.filePath(QStringLiteral("ca.pem")));
        if (f.open(QIODevice::WriteOnly))
            f.write(authority.certificate());
    }
    QByteArray caFile() const { return dir.filePath(QStringLiteral("ca.pem")).toLocal8Bit(); }
    Identity service()
    {
        return authority.issue({QStringLiteral("blog.sina.com.cn"), QStringLiteral("control.blog.sina.com.cn"),
                                QStringLiteral("www.sina.com.cn"), QStringLiteral("s1.sinaimg.cn")});
    }
    TestAuthority authority{QStringLiteral("Login Test Authority")};
    QTemporaryDir dir;
};

QString at(const QByteArray &host, quint16 port, const QByteArray &path, const char *scheme = "http")
{
    return QString::fromLatin1(scheme + QByteArray("://") + host + ':' + QByteArray::number(port) + path);
}

// The exact bytes of a GET as the fetcher sends it to host:port, with a Cookie line after the Host line
// when cookie is given.
QByteArray requestBytes(const QByteArray &host, quint16 port, const QByteArray &target, const QByteArray &cookie)
{
    QByteArray r = "GET " + target + " HTTP/1.1\r\nHost: " + host + ':' + QByteArray::number(port) + "\r\n";
    if (!cookie.isEmpty())
        r += "Cookie: " + cookie + "\r\n";
    return r
        + "Accept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
          "Library)\r\n\r\n";
}

}  // namespace

class TestLoginFetch : public QObject {
    Q_OBJECT
private slots:
    void theLoginGoesWhereItsCookiesMatch_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArrayList>("login");
        QTest::addColumn<QByteArray>("cookie");  // the Cookie line's value; empty for none
        const QByteArrayList both{sub, subp};
        QTest::newRow("the blog host") << QByteArray("blog.sina.com.cn") << QByteArray("/u/1") << both << bothCookies;
        QTest::newRow("the private list's host")
            << QByteArray("control.blog.sina.com.cn")
            << QByteArray("/blog_rebuild/blog/controllers/articlelist.php?uid=1&p=1&status=5") << both << bothCookies;
        QTest::newRow("the service's own domain")
            << QByteArray("sina.com.cn") << QByteArray("/") << both << bothCookies;
        QTest::newRow("a picture host") << QByteArray("s1.sinaimg.cn") << QByteArray("/mw690/a.jpg") << both
                                        << QByteArray();
        QTest::newRow("the photo host") << QByteArray("static2.photo.sina.com.cn") << QByteArray("/a.jpg") << both
                                        << QByteArray();
        QTest::newRow("another site") << QByteArray("example.com") << QByteArray("/") << both << QByteArray();
        QTest::newRow("a look-alike") << QByteArray("blog.sina.com.cn.example.com") << QByteArray("/") << both
                                      << QByteArray();
        QTest::newRow("a host-only cookie, on its host")
            << QByteArray("blog.sina.com.cn") << QByteArray("/") << QByteArrayList{hostOnly}
            << QByteArray("BLOGONLY=SecretBlogOnly");
        QTest::newRow("a host-only cookie, on a subdomain")
            << QByteArray("control.blog.sina.com.cn") << QByteArray("/") << QByteArrayList{hostOnly} << QByteArray();
        QTest::newRow("a path's cookie, under it") << QByteArray("blog.sina.com.cn") << QByteArray("/s/blog_1.html")
                                                   << QByteArrayList{pathOnly} << QByteArray("UNDERS=SecretUnderS");
        QTest::newRow("a path's cookie, elsewhere")
            << QByteArray("blog.sina.com.cn") << QByteArray("/u/1") << QByteArrayList{pathOnly} << QByteArray();
        QTest::newRow("an expired cookie") << QByteArray("blog.sina.com.cn") << QByteArray("/")
                                           << QByteArrayList{expired, sub} << QByteArray("SUB=_2A25LoginSecretSub");
        QTest::newRow("a secure cookie, over http")
            << QByteArray("blog.sina.com.cn") << QByteArray("/") << QByteArrayList{secure, sub}
            << QByteArray("SUB=_2A25LoginSecretSub");
        QTest::newRow("no login") << QByteArray("blog.sina.com.cn") << QByteArray("/u/1") << QByteArrayList{}
                                  << QByteArray();
    }
    // Request by request, byte for byte: the login's cookies that match, in one Cookie line, or
    // the request as it always was. Each case runs twice, so that the second request on the
    // thread's kept handle shows that nothing of the first stayed.
    void theLoginGoesWhereItsCookiesMatch()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, path);
        QFETCH(QByteArrayList, login);
        QFETCH(QByteArray, cookie);
        LoopbackServer server([](const Request &) { return Reply::ok("page"); });
        const FetchLimits limits = serviceLimits(server.port(), login);
        for (int i = 0; i < 2; ++i) {
            const Result<PageReply> fetched = FetchPage(at(host, server.port(), path), limits);
            QVERIFY2(fetched.ok(), qPrintable(fetched.error()));
        }
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        for (const Request &r : seen)
            QCOMPARE(r.raw, requestBytes(host, server.port(), path, cookie));
    }

    // Over https the secure cookie goes too: the library matches the flag to the scheme. A
    // service that moves its plain address to https gets it on the https hop alone.
    void aSecureCookieGoesOverHttps()
    {
        TestAuthority authority(QStringLiteral("Login Test Authority"));
        const QByteArray caFile = QDir::temp().filePath("loginfetch-ca.pem").toLocal8Bit();
        {
            QFile f(QString::fromLocal8Bit(caFile));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(authority.certificate());
        }
        QByteArray port;
        LoopbackServer server(
            [&](const Request &r) {
                if (!r.tls)
                    return Reply::redirect(301, "https://blog.sina.com.cn:" + port + r.target);
                return Reply::ok("page");
            },
            authority.issue({QStringLiteral("blog.sina.com.cn")}));
        port = QByteArray::number(server.port());
        FetchLimits limits = serviceLimits(server.port(), {secure, sub});
        limits.caFile = caFile;
        const Result<PageReply> direct = FetchPage(at("blog.sina.com.cn", server.port(), "/u/1", "https"), limits);
        const Result<PageReply> moved = FetchPage(at("blog.sina.com.cn", server.port(), "/u/2"), limits);
        QFile::remove(QString::fromLocal8Bit(caFile));
        QVERIFY2(direct.ok(), qPrintable(direct.error()));
        QVERIFY2(moved.ok(), qPrintable(moved.error()));
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 3);
        const QByteArray both = "SECURE=SecretSecure; SUB=_2A25LoginSecretSub";
        QVERIFY(seen[0].tls);
        QCOMPARE(seen[0].header("Cookie"), both);
        QVERIFY(!seen[1].tls);
        QCOMPARE(seen[1].header("Cookie"), QByteArray("SUB=_2A25LoginSecretSub"));
        QVERIFY(seen[2].tls);
        QCOMPARE(seen[2].header("Cookie"), both);
    }

    // The service's addresses are http; a request that carries the login goes to the hosts known
    // to speak https over https, its certificate checked, with every cookie of the login that
    // matches, the secure one too; to another of the service's hosts over http it goes without
    // the login; a request without a login is the plain one it always was, byte for byte.
    void theLoginGoesOverHttps_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArrayList>("login");
        QTest::addColumn<bool>("tls");            // how the request arrived
        QTest::addColumn<QByteArray>("request");  // its bytes
        const QByteArrayList withSecure{secure, sub, subp};
        const QByteArray all = "SECURE=SecretSecure; SUBP=0033WrSecretSubp; SUB=_2A25LoginSecretSub";
        const auto bytes = [](const QByteArray &host, const QByteArray &target, const QByteArray &cookie) {
            QByteArray r = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
            if (!cookie.isEmpty())
                r += "Cookie: " + cookie + "\r\n";
            return r
                + "Accept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; "
                  "Indy Library)\r\n\r\n";
        };
        QTest::newRow("the blog host") << QByteArray("http://blog.sina.com.cn/u/1") << withSecure << true
                                       << bytes("blog.sina.com.cn", "/u/1", all);
        QTest::newRow("the blog host, port 80") << QByteArray("http://blog.sina.com.cn:80/s/blog_1.html") << withSecure
                                                << true << bytes("blog.sina.com.cn", "/s/blog_1.html", all);
        QTest::newRow("the private list's host")
            << QByteArray(
                   "http://control.blog.sina.com.cn/blog_rebuild/blog/controllers/articlelist.php?uid=1&p=1&status=5")
            << withSecure << true
            << bytes("control.blog.sina.com.cn", "/blog_rebuild/blog/controllers/articlelist.php?uid=1&p=1&status=5",
                     all);
        QTest::newRow("given as https") << QByteArray("https://blog.sina.com.cn/u/1") << withSecure << true
                                        << bytes("blog.sina.com.cn", "/u/1", all);
        QTest::newRow("another of the service's hosts")
            << QByteArray("http://www.sina.com.cn/") << withSecure << false << bytes("www.sina.com.cn", "/", {});
        QTest::newRow("a picture host") << QByteArray("http://s1.sinaimg.cn/mw690/a.jpg") << withSecure << false
                                        << bytes("s1.sinaimg.cn", "/mw690/a.jpg", {});
        QTest::newRow("no login") << QByteArray("http://blog.sina.com.cn/u/1") << QByteArrayList{} << false
                                  << bytes("blog.sina.com.cn", "/u/1", {});
        QTest::newRow("no login, the private list's host")
            << QByteArray("http://control.blog.sina.com.cn/x") << QByteArrayList{} << false
            << bytes("control.blog.sina.com.cn", "/x", {});
    }
    void theLoginGoesOverHttps()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArrayList, login);
        QFETCH(bool, tls);
        QFETCH(QByteArray, request);
        Authority authority;
        LoopbackServer server([](const Request &) { return Reply::ok("page"); }, authority.service());
        const FetchLimits limits = standardPortLimits(server.port(), login, authority.caFile());
        for (int i = 0; i < 2; ++i) {
            const Result<PageReply> fetched = FetchPage(QString::fromLatin1(address), limits);
            QVERIFY2(fetched.ok(), qPrintable(fetched.error()));
            QCOMPARE(fetched->body, QByteArray("page"));
        }
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        for (const Request &r : seen) {
            QCOMPARE(r.tls, tls);
            QCOMPARE(r.raw, request);
        }
    }

    // Only the request moves to https: a redirect there back to http is refused as ever, a
    // certificate that does not hold fails the request (nothing goes over plain http instead),
    // and a chain that leaves the service and comes back to a plain address takes the login
    // only over https.
    void theHttpsRequestIsCheckedAsAnyOther()
    {
        Authority authority;
        LoopbackServer server(
            [](const Request &r) {
                if (r.target == "/back-to-http")
                    return Reply::redirect(302, "http://blog.sina.com.cn/u/1");
                if (r.target == "/away")
                    return Reply::redirect(302, "http://s1.sinaimg.cn/pic");
                if (r.target == "/pic")
                    return Reply::redirect(302, "http://control.blog.sina.com.cn/back");
                return Reply::ok("page");
            },
            authority.service());
        const FetchLimits limits = standardPortLimits(server.port(), {sub}, authority.caFile());
        const Result<PageReply> back = FetchPage(QStringLiteral("http://blog.sina.com.cn/back-to-http"), limits);
        QVERIFY(!back.ok());
        QCOMPARE(back.error(), QStringLiteral("拒绝从 https 重定向回 http：http://blog.sina.com.cn/u/1"));
        QCOMPARE(server.requestCount(), 1);

        const Authority another;  // whose certificates the server's are not
        FetchLimits untrusted = limits;
        untrusted.caFile = another.caFile();
        const Result<PageReply> unchecked = FetchPage(QStringLiteral("http://blog.sina.com.cn/u/1"), untrusted);
        QVERIFY(!unchecked.ok());
        QVERIFY2(unchecked.error().startsWith(QStringLiteral("经 https 请求 https://blog.sina.com.cn/u/1 失败：")),
                 qPrintable(unchecked.error()));
        QCOMPARE(server.requestCount(), 1);

        server.clearRequests();
        QVERIFY(FetchPage(QStringLiteral("http://example.com/away"), limits).ok());
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 3);
        QVERIFY(!seen[0].tls && !seen[1].tls);
        QCOMPARE(seen[0].header("Cookie") + seen[1].header("Cookie"), QByteArray());
        QVERIFY(seen[2].tls);
        QCOMPARE(seen[2].header("Host"), QByteArray("control.blog.sina.com.cn"));
        QCOMPARE(seen[2].header("Cookie"), QByteArray("SUB=_2A25LoginSecretSub"));
    }

    // Each hop of a redirect chain carries the login by its own host: none once the chain has
    // left the service (another site, a picture host); when it comes back, only over https (see
    // theLoginGoesOverHttps), never to a plain address with a port of its own, which anyone on
    // the way could have written into a redirect.
    void aRedirectThatLeavesTheServiceCarriesNoLogin()
    {
        QByteArray port;
        LoopbackServer server([&](const Request &r) {
            if (r.target == "/u/1")
                return Reply::redirect(302, "http://example.com:" + port + "/away");
            if (r.target == "/away")
                return Reply::redirect(302, "http://s1.sinaimg.cn:" + port + "/pic");
            if (r.target == "/pic")
                return Reply::redirect(302, "http://control.blog.sina.com.cn:" + port + "/back");
            return Reply::ok("page");
        });
        port = QByteArray::number(server.port());
        const Result<PageReply> fetched
            = FetchPage(at("blog.sina.com.cn", server.port(), "/u/1"), serviceLimits(server.port(), {sub, subp}));
        QVERIFY2(fetched.ok(), qPrintable(fetched.error()));
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].raw, requestBytes("blog.sina.com.cn", server.port(), "/u/1", bothCookies));
        QCOMPARE(seen[1].raw, requestBytes("example.com", server.port(), "/away", {}));
        QCOMPARE(seen[2].raw, requestBytes("s1.sinaimg.cn", server.port(), "/pic", {}));
        QCOMPARE(seen[3].raw, requestBytes("control.blog.sina.com.cn", server.port(), "/back", {}));
    }

    // A cookie a reply sets is sent back with no later request, not even the next hop of the
    // same chain, and never outlives its request in the thread's kept handle; nor does a
    // cookie of the reply replace the login's.
    void cookiesARepliesSetsAreNotSentBack()
    {
        LoopbackServer server([](const Request &r) {
            Reply reply = r.target == "/first" ? Reply::redirect(302, "/second") : Reply::ok("page");
            reply.headers.append(
                qMakePair(QByteArray("Set-Cookie"), QByteArray("VISIT=SetByReply; domain=.sina.com.cn; path=/")));
            reply.headers.append(
                qMakePair(QByteArray("Set-Cookie"), QByteArray("SUB=ReplacedByReply; domain=.sina.com.cn; path=/")));
            return reply;
        });
        const FetchLimits limits = serviceLimits(server.port(), {sub, subp});
        QVERIFY(FetchPage(at("blog.sina.com.cn", server.port(), "/first"), limits).ok());
        QVERIFY(FetchPage(at("blog.sina.com.cn", server.port(), "/third"), limits).ok());
        QVERIFY(FetchPage(at("blog.sina.com.cn", server.port(), "/fourth"), serviceLimits(server.port(), {})).ok());
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].raw, requestBytes("blog.sina.com.cn", server.port(), "/first", bothCookies));
        QCOMPARE(seen[1].raw, requestBytes("blog.sina.com.cn", server.port(), "/second", bothCookies));
        QCOMPARE(seen[2].raw, requestBytes("blog.sina.com.cn", server.port(), "/third", bothCookies));
        QCOMPARE(seen[3].raw, requestBytes("blog.sina.com.cn", server.port(), "/fourth", {}));
    }

    // The start-up request after a request with the login, on the same thread: as it always was.
    void theStartUpRequestNeverCarriesTheLogin()
    {
        LoopbackServer server([](const Request &) { return Reply::ok("page"); });
        QVERIFY(FetchPage(at("blog.sina.com.cn", server.port(), "/u/1"), serviceLimits(server.port(), {sub})).ok());
        FetchLimits ping = PingLimits();
        ping.resolve = serviceLimits(server.port(), {}).resolve;
        const QString home = at("www.sina.com.cn", server.port(), "/");
        PingHomePage(home, ping);
        const QList<Request> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].raw,
                 "GET / HTTP/1.1\r\nHost: www.sina.com.cn:" + QByteArray::number(server.port())
                     + "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\nReferer: " + home.toLatin1()
                     + "?key=Quelmark\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
    }

    // A redirect to one of the service's login pages is not followed: the fetch fails there and
    // says where it was sent, with or without a login, whichever redirect status.
    void aRedirectToTheLoginPageIsNotFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("loginHost");
        QTest::addColumn<QByteArrayList>("login");
        QTest::newRow("302 to login.sina.com.cn, no login")
            << 302 << QByteArray("login.sina.com.cn") << QByteArrayList{};
        QTest::newRow("302 to login.sina.com.cn, a login")
            << 302 << QByteArray("login.sina.com.cn") << QByteArrayList{sub};
        QTest::newRow("301 to passport.weibo.com") << 301 << QByteArray("passport.weibo.com") << QByteArrayList{sub};
        QTest::newRow("307 to login.sina.com.cn") << 307 << QByteArray("login.sina.com.cn") << QByteArrayList{};
    }
    void aRedirectToTheLoginPageIsNotFollowed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, loginHost);
        QFETCH(QByteArrayList, login);
        const QByteArray target = "http://" + loginHost + "/sso/login.php?r=http%3A%2F%2Fblog.sina.com.cn%2Fu%2F1";
        LoopbackServer server([&](const Request &) { return Reply::redirect(status, target); });
        QByteArray arrived = "left from before";
        QByteArray stoppedAt = "left from before";
        const Result<PageReply> fetched = FetchPage(at("blog.sina.com.cn", server.port(), "/u/1"),
                                                    serviceLimits(server.port(), login), {}, {}, &arrived, &stoppedAt);
        QVERIFY(!fetched.ok());
        QCOMPARE(fetched.error(), QStringLiteral("被重定向到 %1，没有跟随").arg(QString::fromLatin1(target)));
        QCOMPARE(stoppedAt, target);
        QVERIFY(arrived.isEmpty());
        QCOMPARE(server.requestCount(), 1);
        // Where the fetch was not stopped, nothing is said of it.
        QVERIFY(!FetchPage(at("example.com", server.port(), "/x"), FetchLimits{}, {}, {}, nullptr, &stoppedAt).ok());
        QVERIFY(stoppedAt.isEmpty());
    }

    // Which hosts take the login, and which are the login pages: the service's rules.
    void theServicesHosts_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("takesLogin");
        QTest::addColumn<bool>("loginPage");
        QTest::newRow("blog") << QByteArray("blog.sina.com.cn") << true << false;
        QTest::newRow("blog, upper case") << QByteArray("BLOG.Sina.COM.cn") << true << false;
        QTest::newRow("control") << QByteArray("control.blog.sina.com.cn") << true << false;
        QTest::newRow("the domain") << QByteArray("sina.com.cn") << true << false;
        QTest::newRow("pictures") << QByteArray("s16.sinaimg.cn") << false << false;
        QTest::newRow("photo pictures") << QByteArray("static7.photo.sina.com.cn") << false << false;
        QTest::newRow("placeholder") << QByteArray("simg.sinajs.cn") << false << false;
        QTest::newRow("look-alike") << QByteArray("evilsina.com.cn") << false << false;
        QTest::newRow("suffix") << QByteArray("blog.sina.com.cn.evil") << false << false;
        QTest::newRow("test server") << QByteArray("127.0.0.1") << false << false;
        QTest::newRow("login") << QByteArray("login.sina.com.cn") << true << true;
        QTest::newRow("passport") << QByteArray("passport.sina.com.cn") << true << true;
        QTest::newRow("weibo passport") << QByteArray("passport.weibo.com") << false << true;
        QTest::newRow("weibo mobile passport") << QByteArray("passport.weibo.cn") << false << true;
        QTest::newRow("weibo") << QByteArray("weibo.com") << false << false;
    }
    void theServicesHosts()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, takesLogin);
        QFETCH(bool, loginPage);
        const ServiceHosts hosts(u"http://127.0.0.1:8089/");
        QCOMPARE(hosts.takesLogin(host), takesLogin);
        QCOMPARE(hosts.isLoginHost(host), loginPage);
    }
};

QTEST_GUILESS_MAIN(TestLoginFetch)
#include "tst_loginfetch.moc"
