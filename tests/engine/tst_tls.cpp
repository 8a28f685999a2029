#include "BackupLayout.h"
#include "BackupRig.h"
#include "IndexRow.h"
#include "LoopbackServer.h"
#include "PageFetcher.h"
#include "ProfileFile.h"
#include "RunRecordsFile.h"
#include "ServiceHosts.h"
#include "TestAuthority.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace quelmark;
using namespace quelmark::test;

Q_DECLARE_METATYPE(quelmark::test::Identity)

namespace {

// The body of a whole reply; none for a failed fetch.
QByteArray bodyOf(const Result<PageReply> &fetched) { return fetched ? fetched->body : QByteArray(); }

// Every byte value, as a picture may hold it.
QByteArray pictureBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// A listener on 127.0.0.1 that answers the first bytes of each connection with the given bytes
// and then, when close is set, closes; else it holds the connection and says nothing more. What
// a server that is not a TLS server, or a broken one, does to a handshake.
class RawListener {
public:
    RawListener(QByteArray answer, bool close) : answer(std::move(answer)), close(close)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), size) != 0 || ::listen(fd, 8) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            qFatal("no loopback listener");
        port = ntohs(a.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~RawListener()
    {
        stopping = true;
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        for (int c : held)
            ::close(c);
        ::close(fd);
    }
    quint16 port = 0;

private:
    void serve()
    {
        while (!stopping) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            char hello[512];
            if (::read(c, hello, sizeof hello) > 0 && !answer.isEmpty())
                (void)!::write(c, answer.constData(), size_t(answer.size()));
            if (close)
                ::close(c);
            else
                held.push_back(c);
        }
    }
    QByteArray answer;
    bool close;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::vector<int> held;
    std::thread thread;
};
}  // namespace

class TestTls : public QObject {
    Q_OBJECT
    TestAuthority authority{QStringLiteral("Quelmark test authority")};
    TestAuthority stranger{QStringLiteral("An authority nobody trusts")};
    QTemporaryDir dir;
    QByteArray caFile;
    Identity good;

    FetchLimits limits(const QByteArray &baseHost = "127.0.0.1") const
    {
        FetchLimits l;
        l.connectTimeout = std::chrono::milliseconds(2000);
        l.stallTimeout = std::chrono::seconds(1);
        // As a run sets it: the service's hosts, the base's among them.
        const ServiceHosts hosts(baseHost.isEmpty() ? QString()
                                                    : QStringLiteral("http://%1/").arg(QString::fromLatin1(baseHost)));
        l.httpsHosts = [hosts](QByteArrayView host) { return hosts.holds(host); };
        l.caFile = caFile;
        return l;
    }

private slots:
    void initTestCase()
    {
        caFile = dir.filePath(QStringLiteral("authority.pem")).toLocal8Bit();
        writeBytes(QString::fromLocal8Bit(caFile), authority.certificate());
        good = authority.issue({QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    }

    // The service answers every plain request with a redirect to the same address under https;
    // what comes over TLS is what came before, and the request is the one it always was.
    void movedPagesAreFollowedToHttps_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("referer");
        QTest::newRow("home page") << QByteArray("/testblog") << QByteArray("<html>首页</html>") << QByteArray();
        QTest::newRow("list page") << QByteArray("/s/articlelist_1_0_2.html") << QByteArray("<html>目录</html>")
                                   << QByteArray();
        QTest::newRow("article") << QByteArray("/s/blog_4b6b01.html?tj=1") << QByteArray("<html>文章</html>")
                                 << QByteArray();
        QTest::newRow("picture") << QByteArray("/pics/a.jpg") << pictureBytes()
                                 << QByteArray("http://127.0.0.1/s/blog_4b6b01.html");
    }
    void movedPagesAreFollowedToHttps()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, referer);
        LoopbackServer server(
            [&](const Request &r) {
                return r.tls ? Reply::ok(body) : Reply::redirect(301, server.secureOrigin().toLatin1() + r.target);
            },
            good);
        const Result<PageReply> fetched = FetchPage(server.origin() + QString::fromLatin1(target), limits(), referer);
        QVERIFY2(fetched.ok(), qPrintable(fetched.error()));
        QCOMPARE(bodyOf(fetched), body);
        const QList<Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests[0].tls);
        QVERIFY(requests[1].tls);
        QCOMPARE(requests[0].raw, expectedRequest(target, server.port(), referer));
        QCOMPARE(requests[1].raw, requests[0].raw);
    }

    // The move costs one hop of the redirect bound, like any redirect.
    void theMoveIsOneRedirect()
    {
        LoopbackServer server(
            [&](const Request &r) {
                return r.tls ? Reply::ok("here") : Reply::redirect(302, server.secureOrigin().toLatin1() + r.target);
            },
            good);
        FetchLimits bound = limits();
        bound.maxRedirects = 0;
        QCOMPARE(FetchPage(server.origin() + "/x", bound).error(), QStringLiteral("重定向超过 0 次"));
        bound.maxRedirects = 1;
        QVERIFY(FetchPage(server.origin() + "/x", bound).ok());
    }

    // A certificate that does not hold fails the fetch with the library's reason, and nothing
    // is asked over plain http instead.
    void certificatesAreChecked_data()
    {
        QTest::addColumn<Identity>("identity");
        QTest::addColumn<QString>("error");
        QTest::newRow("good") << good << QString();
        QTest::newRow("wrong host name")
            << authority.issue({QStringLiteral("wrong.example")})
            << QStringLiteral("SSL: no alternative certificate subject name matches target host name '127.0.0.1'");
        QTest::newRow("expired") << authority.issue({QStringLiteral("127.0.0.1")}, -10, -1)
                                 << QStringLiteral("SSL certificate problem: certificate has expired");
        QTest::newRow("not yet valid") << authority.issue({QStringLiteral("127.0.0.1")}, 2, 10)
                                       << QStringLiteral("SSL certificate problem: certificate is not yet valid");
        QTest::newRow("unknown authority")
            << stranger.issue({QStringLiteral("127.0.0.1")})
            << QStringLiteral("SSL certificate problem: unable to get local issuer certificate");
    }
    void certificatesAreChecked()
    {
        QFETCH(Identity, identity);
        QFETCH(QString, error);
        LoopbackServer server(
            [&](const Request &r) {
                return r.tls ? Reply::ok("secret") : Reply::redirect(301, server.secureOrigin().toLatin1() + r.target);
            },
            identity);
        const Result<PageReply> fetched = FetchPage(server.origin() + "/p", limits());
        // The reason names the https address that failed, where the plain one led.
        QCOMPARE(fetched.error(),
                 error.isEmpty() ? error
                                 : QStringLiteral("重定向到 %1/p 后失败：%2").arg(server.secureOrigin(), error));
        QCOMPARE(fetched.ok(), error.isEmpty());
        QCOMPARE(bodyOf(fetched), error.isEmpty() ? QByteArray("secret") : QByteArray());
        QCOMPARE(server.requestCount(), error.isEmpty() ? 2 : 1);  // the plain one, then only TLS
        QCOMPARE(FetchText(server.origin() + "/p", limits()), error.isEmpty() ? QStringLiteral("secret") : QString());
    }

    // A server that offers nothing newer than TLS 1.1 is not spoken with.
    void onlyTls12OrLater()
    {
        Identity outdated = good;
        outdated.onlyTls11 = true;
        LoopbackServer server([](const Request &) { return Reply::ok("old"); }, outdated);
        const Result<PageReply> fetched = FetchPage(server.secureOrigin() + "/p", limits());
        QVERIFY(!fetched.ok());
        // The library names its version first: "OpenSSL/3.0.x: error:...:tlsv1 alert protocol version".
        QVERIFY2(fetched.error().endsWith(QLatin1String("alert protocol version")), qPrintable(fetched.error()));
        QCOMPARE(server.requestCount(), 0);
    }

    // For the tests the service's host is the base's; the real service's hosts count always.
    void httpsOnlyWithTheServicesHosts_data()
    {
        QTest::addColumn<QByteArray>("baseHost");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("spoken");
        QTest::newRow("the base's address") << QByteArray("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("the base's name") << QByteArray("localhost") << "localhost" << true;
        QTest::newRow("the base's name in capitals") << QByteArray("localhost") << "LOCALHOST" << true;
        QTest::newRow("not the base's") << QByteArray("localhost") << "127.0.0.1" << false;
        QTest::newRow("no base") << QByteArray() << "127.0.0.1" << false;
    }
    void httpsOnlyWithTheServicesHosts()
    {
        QFETCH(QByteArray, baseHost);
        QFETCH(QString, host);
        QFETCH(bool, spoken);
        LoopbackServer server([](const Request &) { return Reply::ok("over tls"); }, good);
        const QString address = QStringLiteral("https://%1:%2/x").arg(host).arg(server.port());
        const Result<PageReply> fetched = FetchPage(address, limits(baseHost));
        QCOMPARE(fetched.ok(), spoken);
        QCOMPARE(fetched.error(), spoken ? QString() : QStringLiteral("https 只用于博客服务自己的主机：") + address);
        QCOMPARE(server.handshakeCount(), spoken ? 1 : 0);
    }

    void serviceHosts_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("service");
        QTest::newRow("blog") << QByteArray("blog.sina.com.cn") << true;
        QTest::newRow("blog in capitals") << QByteArray("Blog.Sina.com.CN") << true;
        QTest::newRow("picture host") << QByteArray("s14.sinaimg.cn") << true;
        QTest::newRow("photo host") << QByteArray("static7.photo.sina.com.cn") << true;
        QTest::newRow("placeholder host") << QByteArray("simg.sinajs.cn") << true;
        QTest::newRow("the base's") << QByteArray("127.0.0.1") << true;
        QTest::newRow("name ending like one") << QByteArray("evilsinaimg.cn") << false;
        QTest::newRow("one as a prefix") << QByteArray("blog.sina.com.cn.example") << false;
        QTest::newRow("deeper photo host") << QByteArray("static7.x.photo.sina.com.cn") << false;
        QTest::newRow("other photo host") << QByteArray("photo.blog.sina.com.cn") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void serviceHosts()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, service);
        QCOMPARE(ServiceHosts(u"http://127.0.0.1/").holds(host), service);
    }

    // The base's host is the one its requests go to, as the request names it: without a port, a
    // user name or a password, in any case; an address without a scheme sends none.
    void baseHosts_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("service");
        QTest::newRow("with a port") << QStringLiteral("http://127.0.0.1:8080/") << QByteArray("127.0.0.1") << true;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:8443/") << QByteArray("127.0.0.1") << true;
        QTest::newRow("a mirror's folder")
            << QStringLiteral("HTTP://Mirror.Example/blog/") << QByteArray("mirror.example") << true;
        QTest::newRow("user and password")
            << QStringLiteral("http://u:p@h.example:81/") << QByteArray("h.example") << true;
        QTest::newRow("the user is no host") << QStringLiteral("http://u:p@h.example:81/") << QByteArray("u") << false;
        QTest::newRow("IPv6") << QStringLiteral("http://[::1]:8080/") << QByteArray("[::1]") << true;
        QTest::newRow("no scheme") << QStringLiteral("//h.example/") << QByteArray("h.example") << false;
        QTest::newRow("port only") << QStringLiteral("http://:8080/") << QByteArray("8080") << false;
    }
    void baseHosts()
    {
        QFETCH(QString, base);
        QFETCH(QByteArray, host);
        QFETCH(bool, service);
        QCOMPARE(ServiceHosts(base).holds(host), service);
    }

    // Moves off the service (another host's https) or back to plain http are refused, before
    // any byte goes there.
    void redirectsOffTheServiceOrBackToHttpAreRefused_data()
    {
        QTest::addColumn<bool>("fromTls");
        QTest::addColumn<QString>("location");  // {PORT} is the server's port
        QTest::addColumn<QString>("error");
        QTest::newRow("another host's https") << false << "https://localhost:{PORT}/y"
                                              << "https 只用于博客服务自己的主机：https://localhost:{PORT}/y";
        QTest::newRow("https back to http") << true << "http://127.0.0.1:{PORT}/y"
                                            << "拒绝从 https 重定向回 http：http://127.0.0.1:{PORT}/y";
        QTest::newRow("protocol-relative stays on https") << true << "//127.0.0.1:{PORT}/y"
                                                          << "";
    }
    void redirectsOffTheServiceOrBackToHttpAreRefused()
    {
        QFETCH(bool, fromTls);
        QFETCH(QString, location);
        QFETCH(QString, error);
        LoopbackServer server(
            [&](const Request &r) {
                if (r.target == "/y")
                    return Reply::ok("moved here");
                QString to = location;
                return Reply::redirect(302,
                                       to.replace(QStringLiteral("{PORT}"), QString::number(server.port())).toLatin1());
            },
            good);
        error.replace(QStringLiteral("{PORT}"), QString::number(server.port()));
        const QString start = (fromTls ? server.secureOrigin() : server.origin()) + QStringLiteral("/x");
        const Result<PageReply> fetched = FetchPage(start, limits());
        QCOMPARE(fetched.error(), error);
        QCOMPARE(bodyOf(fetched), error.isEmpty() ? QByteArray("moved here") : QByteArray());
        QCOMPARE(server.requestCount(), error.isEmpty() ? 2 : 1);
        QCOMPARE(server.handshakeCount(), fromTls ? 1 : 0);
    }

    // Odd turns of a move, each ending with exactly the requests that reached the server: a
    // chain that comes back to plain http, a host that differs only in spelling, an address
    // that carries a user name (which would add an Authorization line no request has).
    void oddRedirectsOfTheMove_data()
    {
        QTest::addColumn<QString>("location");      // where plain "/x" goes; {PORT} is the server's port
        QTest::addColumn<QByteArrayList>("asked");  // the targets that reached the server, "s:" over TLS
        QTest::addColumn<QString>("error");
        QTest::newRow("http, https, then http again")
            << "https://localhost:{PORT}/back" << QByteArrayList{"/x", "s:/back"}
            << "拒绝从 https 重定向回 http：http://localhost:{PORT}/y";
        QTest::newRow("the host in capitals") << "https://LOCALHOST:{PORT}/y" << QByteArrayList{"/x", "s:/y"} << "";
        QTest::newRow("the host with a trailing dot") << "https://localhost.:{PORT}/y" << QByteArrayList{"/x"}
                                                      << "https 只用于博客服务自己的主机：https://localhost.:{PORT}/y";
        QTest::newRow("a user name") << "https://user@localhost:{PORT}/y" << QByteArrayList{"/x"}
                                     << "地址中有用户名或密码，没有请求：https://user@localhost:{PORT}/y";
        QTest::newRow("a user name and password, plain")
            << "http://user:secret@localhost:{PORT}/y" << QByteArrayList{"/x"}
            << "地址中有用户名或密码，没有请求：http://user:secret@localhost:{PORT}/y";
    }
    void oddRedirectsOfTheMove()
    {
        QFETCH(QString, location);
        QFETCH(QByteArrayList, asked);
        QFETCH(QString, error);
        QByteArrayList seen;
        LoopbackServer server(
            [&](const Request &r) {
                seen.append((r.tls ? "s:" : "") + r.target);
                if (!r.header("Authorization").isEmpty())
                    seen.append("Authorization");
                QString to = r.target == "/back" ? QStringLiteral("http://localhost:{PORT}/y") : location;
                if (r.target == "/y")
                    return Reply::ok("moved here");
                return Reply::redirect(302,
                                       to.replace(QStringLiteral("{PORT}"), QString::number(server.port())).toLatin1());
            },
            good);
        error.replace(QStringLiteral("{PORT}"), QString::number(server.port()));
        const Result<PageReply> fetched
            = FetchPage(QStringLiteral("http://localhost:%1/x").arg(server.port()), limits("localhost"));
        QCOMPARE(seen, asked);
        QCOMPARE(fetched.error(), error);
        QCOMPARE(bodyOf(fetched), error.isEmpty() ? QByteArray("moved here") : QByteArray());
    }

    // A move to another port of the same host is the service's own.
    void anotherPortOfTheSameHost()
    {
        LoopbackServer moved([](const Request &) { return Reply::ok("moved here"); }, good);
        LoopbackServer server(
            [&](const Request &) { return Reply::redirect(301, moved.secureOrigin().toLatin1() + "/y"); }, good);
        const Result<PageReply> fetched = FetchPage(server.secureOrigin() + "/x", limits());
        QCOMPARE(fetched.error(), QString());
        QCOMPARE(bodyOf(fetched), QByteArray("moved here"));
        QCOMPARE(moved.requests().size(), 1);
        QCOMPARE(moved.requests().first().raw, expectedRequest("/y", moved.port()));
    }

    // A TLS port where no TLS server answers fails the fetch within its bounds, with the
    // library's reason, and never holds the run.
    void brokenHandshakesEnd_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("close");
        // What the log line's reason holds; for a cut, a reset or an early end as the timing has it.
        QTest::addColumn<QString>("reason");
        QTest::newRow("closes mid-handshake") << QByteArray("\x16\x03\x03\x00", 4) << true << QString();
        QTest::newRow("speaks plain http") << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                                           << true << QStringLiteral("wrong version number");
        QTest::newRow("silent") << QByteArray() << false << QStringLiteral("SSL connection timeout");
        QTest::newRow("silent after a byte")
            << QByteArray("\x16", 1) << false << QStringLiteral("SSL connection timeout");
    }
    void brokenHandshakesEnd()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, close);
        QFETCH(QString, reason);
        RawListener listener(answer, close);
        const QString address = QStringLiteral("https://127.0.0.1:%1/testblog").arg(listener.port);
        const auto began = std::chrono::steady_clock::now();
        const Result<PageReply> fetched = FetchPage(address, limits());
        const auto took = std::chrono::steady_clock::now() - began;
        QVERIFY(!fetched.ok());
        QVERIFY(!fetched.error().isEmpty());
        QVERIFY2(fetched.error().contains(reason), qPrintable(fetched.error()));
        // The handshake counts as connecting: 2 s here; far more would be a hang.
        QVERIFY(took < std::chrono::seconds(20));
    }

    // A thread keeps its TLS connection as it keeps a plain one.
    void tlsConnectionsAreKept()
    {
        LoopbackServer server(
            [&](const Request &r) {
                return r.tls ? Reply::ok("page") : Reply::redirect(301, server.secureOrigin().toLatin1() + r.target);
            },
            good);
        for (int i = 0; i < 5; ++i)
            QVERIFY(FetchPage(server.secureOrigin() + QStringLiteral("/direct%1").arg(i), limits()).ok());
        QCOMPARE(server.handshakeCount(), 1);
        for (int i = 0; i < 5; ++i)
            QVERIFY(FetchPage(server.origin() + QStringLiteral("/moved%1").arg(i), limits()).ok());
        QCOMPARE(server.requestCount(), 15);
        QCOMPARE(server.handshakeCount(), 1);   // the TLS connection, kept throughout
        QCOMPARE(server.connectionCount(), 2);  // and one plain one
    }

    // A backup made on http goes on after the service moved to https: the articles it holds are
    // the same articles under their https addresses, whether they are known by the stop address,
    // by the index's rows or by the run records of a run that was killed.
    void aBackupMadeBeforeTheMoveKeepsWorking_data()
    {
        QTest::addColumn<QString>("knownBy");
        QTest::newRow("the stop address") << "stop";
        QTest::newRow("the index's rows") << "index";
        QTest::newRow("a killed run's run records") << "records";
    }
    void aBackupMadeBeforeTheMoveKeepsWorking()
    {
        QFETCH(QString, knownBy);
        BackupRig rig({}, good);
        rig.caFile = caFile;
        rig.blog.publish(7);
        rig.backup();
        QCOMPARE(rig.audit(), QString());
        QCOMPARE(rig.stop(), rig.blog.articleAddress(6, rig.origin()));

        const auto layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
        QVERIFY(layout.ok());
        if (knownBy != QLatin1String("stop"))
            rig.setStop(QStringLiteral("testblog"), QString());
        if (knownBy == QLatin1String("records")) {
            // As a first run killed after saving every page and before writing the rows leaves it.
            const QByteArray index = rig.index();
            QList<ExpectedRow> rows = rig.rows(6, 0);
            for (int i = 0; i < rows.size(); ++i)
                QVERIFY(WriteRunRecord(
                    *layout, SavedArticleRecord(qint32(i + 1), rows[i].title, rows[i].webURL, rows[i].fileStem)));
            writeBytes(layout->indexPage(), index.left(index.indexOf("<tr>")));
        }

        rig.blog.publish(3);
        rig.movedToHttps = true;
        rig.server.clearRequests();
        const QStringList log = rig.backup();
        QCOMPARE(log.last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.audit(), QString());
        QCOMPARE(rig.requestsTo(QStringLiteral("/s/blog_")), 3);
        QCOMPARE(rig.stop(), rig.blog.articleAddress(9, rig.server.secureOrigin()));
        QVERIFY(rig.pagesAreExact(rig.rows(9, 7), 9));
        // Everything after the moved home page came over TLS.
        for (const Request &r : rig.server.requests())
            QVERIFY2(r.tls || r.target == "/testblog", r.target.constData());
    }

    // An https base (a mirror on https): every request goes over TLS, on a few kept connections,
    // however the base writes the host that the requests go to.
    void aMirrorOnHttps_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("the address") << "127.0.0.1";
        QTest::newRow("the address cut short") << "127.1";
        QTest::newRow("the address as one number") << "2130706433";
        QTest::newRow("the name in capitals") << "LocalHost";
        QTest::newRow("the name percent-encoded") << "%6cocalhost";
    }
    void aMirrorOnHttps()
    {
        QFETCH(QString, host);
        BackupRig rig({}, good);
        rig.caFile = caFile;
        rig.blog.publish(7);
        ServiceSettings service = rig.service();
        const QString origin = QStringLiteral("https://%1:%2").arg(host).arg(rig.server.port());
        service.baseAddress = origin + QLatin1Char('/');
        // The mirror names itself as the base does.
        rig.tamper = [&](const Request &, Reply &reply) {
            reply.body.replace(rig.server.secureOrigin().toLatin1(), origin.toLatin1());
        };
        const QStringList log = runBackup(rig.root.path(), QStringLiteral("testblog"), service);
        QCOMPARE(log.last(), QStringLiteral("备份完成！"));
        QCOMPARE(log.size(), 8);
        QCOMPARE(rig.articleFiles().size(), 7);
        for (int k = 0; k < 7; ++k)
            QCOMPARE(rig.index().count(rig.blog.articleAddress(k, origin).toLatin1()), 1);
        QCOMPARE(rig.stop(), rig.blog.articleAddress(6, origin));
        for (const Request &r : rig.server.requests())
            QVERIFY2(r.tls, r.target.constData());
        QCOMPARE(rig.server.handshakeCount(), rig.server.connectionCount());
        QVERIFY(rig.server.handshakeCount() < rig.server.requestCount());
    }

    // The pictures follow the move too, whether the pages name them anew or not yet, and are
    // saved byte for byte.
    void picturesFollowTheMove_data()
    {
        QTest::addColumn<bool>("pagesNameHttp");
        QTest::newRow("pages name https") << false;
        QTest::newRow("pages still name http") << true;
    }
    void picturesFollowTheMove()
    {
        QFETCH(bool, pagesNameHttp);
        BackupRig rig({.pictures = true}, good);
        rig.caFile = caFile;
        rig.blog.publish(1);
        QVERIFY(WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", "1").ok());
        rig.movedToHttps = true;
        rig.pagesNameHttp = pagesNameHttp;
        const QStringList log = rig.backup();
        QCOMPARE(log, (QStringList{rig.row(0, 1).title, QStringLiteral("备份完成！")}));
        QSet<QByteArray> served;
        for (const SyntheticBlog::Picture &p : rig.blog.pictures(0, rig.origin()))
            served.insert(SyntheticBlog::pictureBytes(p.requested.mid(rig.origin().size())));
        QSet<QByteArray> saved;
        const QString folder = rig.userFolder() + QStringLiteral("/images/");
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            saved.insert(readBytes(folder + name));
        QCOMPARE(saved.size(), served.size());
        QCOMPARE(saved, served);
        int picturesOverTls = 0;
        for (const Request &r : rig.server.requests())
            picturesOverTls += r.tls && SyntheticBlog::isPictureRequest(r);
        QCOMPARE(picturesOverTls, served.size());
    }

    // A picture on another host's https stays on the web, as before: not fetched, no failure.
    void picturesOnOtherHostsHttpsStayOnTheWeb()
    {
        BackupRig rig({.pictures = true}, good);
        rig.caFile = caFile;
        const QByteArray elsewhere = "https://localhost:" + QByteArray::number(rig.server.port()) + "/pics/direct0.png";
        rig.tamper = [&](const Request &r, Reply &reply) {
            if (r.target.startsWith("/s/blog_"))
                reply.body.replace(rig.origin().toLatin1() + "/pics/direct0.png", elsewhere);
        };
        rig.blog.publish(1);
        QVERIFY(WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", "1").ok());
        const QStringList log = rig.backup();
        QCOMPARE(log, (QStringList{rig.row(0, 1).title, QStringLiteral("备份完成！")}));
        QCOMPARE(rig.requestsTo(QStringLiteral("/pics/direct0.png")), 0);
        QCOMPARE(rig.server.handshakeCount(), 0);
        QVERIFY(readBytes(rig.userFolder() + "/html/" + rig.row(0, 1).fileStem + ".html").contains(elsewhere));
        QCOMPARE(QDir(rig.userFolder() + "/images").entryList(QDir::Files).size(),
                 rig.blog.pictures(0, rig.origin()).size() - 1);
    }

    // A certificate the service's move brings that does not hold ends the run with the reason.
    void aFailedCheckIsInTheLog()
    {
        BackupRig rig({}, stranger.issue({QStringLiteral("127.0.0.1")}));
        rig.caFile = caFile;
        rig.blog.publish(2);
        rig.movedToHttps = true;
        const QStringList log = rig.backup();
        // Named as what failed: the https address the service moved to, not the http one asked.
        QVERIFY2(log.contains(QStringLiteral("备份失败：博客首页下载失败：%1/testblog（重定向到 %2/testblog 后失败："
                                             "SSL certificate problem: unable to get local issuer certificate）")
                                  .arg(rig.origin(), rig.server.secureOrigin())),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(rig.articleFiles(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
