#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include "TestAuthority.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quelmark::test {

class ServerTls;

// One request as it reached the server: the raw bytes up to and including the blank line.
struct Request {
    QByteArray raw;
    QByteArray method;
    QByteArray target;   // the request line's path and query, as sent
    int connection = 0;  // which connection carried it: 1 for the first the server accepted, ...
    bool tls = false;    // it came over TLS
    QByteArray header(const QByteArray &name) const;
};

// What the server does with one request. The default is a plain 200 with a Content-Length, and the
// connection stays open for the next request. A reply that ends by closing (cut, reset, endless,
// no length, raw) says "Connection: close"; so may the handler, in headers.
struct Reply {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool chunked = false;  // send the body in chunks of chunkSize (cuts count wire bytes)
    qsizetype chunkSize = 7;
    bool withLength = true;     // send Content-Length (when not chunked); else close ends it
    qsizetype resetAfter = -1;  // body bytes sent, then the connection is reset
    qsizetype closeAfter = -1;  // body bytes sent, then the connection is closed
    int silentMs = 0;           // silence before anything is sent
    int delayMs = 0;            // a fixed delay before the reply (the bench's latency)
    bool endless = false;       // the body never ends: bytes keep coming until the peer leaves
    int trickleMs = 0;          // after the status line, trickleBytes of the rest every trickleMs
    qsizetype trickleBytes = 1;
    QByteArray raw;                // when set, exactly these bytes are sent, then the close
    bool closeAfterReply = false;  // the close after the reply, without a "Connection: close"
    bool hangUp = false;           // the close at once: no byte of a reply

    static Reply ok(const QByteArray &body);
    static Reply status_(int status, const QByteArray &reason, const QByteArray &body = {});
    static Reply redirect(int status, const QByteArray &location);
};

// An HTTP/1.1 server on 127.0.0.1 with a free port, for the tests and benchmarks only. Every
// connection gets a thread of its own and carries requests one after another until a reply ends
// it or the client leaves; the handler scripts each reply.
class LoopbackServer {
public:
    using Handler = std::function<Reply(const Request &)>;

    explicit LoopbackServer(Handler handler);
    // Serves https with this identity besides plain http, on the same port: a connection whose
    // first bytes begin a TLS handshake is served over TLS (see Request::tls), every other one as
    // plain http. So one address differs from its https form in the scheme alone.
    // Without an identity, plain http only.
    LoopbackServer(Handler handler, const std::optional<Identity> &tls);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const { return listenPort; }
    // "http://127.0.0.1:<port>"
    QString origin() const;
    // "https://127.0.0.1:<port>"
    QString secureOrigin() const;

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // Connections open right now (idle kept ones too), and the most at once.
    int peakConnections() const { return peak.load(); }
    // Connections accepted so far, whether or not they carried a request.
    int connectionCount() const { return accepted.load(); }
    // TLS handshakes completed so far: one per TLS connection.
    int handshakeCount() const { return handshakes.load(); }

private:
    LoopbackServer(Handler handler, std::unique_ptr<ServerTls> serverTls);
    void acceptLoop();
    void serve(int fd, int connection);

    Handler handler;
    int listenFd = -1;
    quint16 listenPort = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    std::condition_variable idle;
    int live = 0;
    std::atomic<int> current{0};
    std::atomic<int> peak{0};
    std::atomic<int> accepted{0};
    std::atomic<int> handshakes{0};
    std::unique_ptr<ServerTls> tls;
    QList<Request> seen;
};

}  // namespace quelmark::test

Q_DECLARE_METATYPE(quelmark::test::Reply)
