/*
 * Serves scripted HTTP/1.1 replies on the loopback interface. One acceptor thread takes
 * connections and gives each a detached thread, which reads a request, records it, asks the
 * handler for a Reply and writes it in the shape its fields ask for, until something ends the
 * connection. The mutex guards the recorded requests and the count of live connection threads,
 * while the stop flag and the other counters are atomic. Because the connection threads are
 * detached, that live count is what tells the destructor when none of them uses the object any
 * more.
 */
#include "LoopbackServer.h"

#include "ServerLink.h"
#include "ServerTls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quelmark::test {
namespace {

// Sets an option and sends nothing itself: the RST goes out at the close that follows, which also
// drops data not yet sent.
void resetConnection(int fd)
{
    linger l{1, 0};  // close with RST
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

QByteArray Request::header(const QByteArray &name) const
{
    // The first matching line wins. Splitting at the newline leaves a carriage return at the end
    // of each line, which the trimming removes from the value.
    for (const QByteArray &line : raw.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

Reply Reply::ok(const QByteArray &body)
{
    Reply r;
    r.body = body;
    return r;
}

Reply Reply::status_(int status, const QByteArray &reason, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    return r;
}

Reply Reply::redirect(int status, const QByteArray &location)
{
    Reply r = status_(status, "Redirect", "<html>moved</html>");
    r.headers.append({"Location", location});
    return r;
}

LoopbackServer::LoopbackServer(Handler h) : LoopbackServer(std::move(h), std::unique_ptr<ServerTls>()) {}

LoopbackServer::LoopbackServer(Handler h, const std::optional<Identity> &identity)
    : LoopbackServer(std::move(h), identity ? std::make_unique<ServerTls>(*identity) : std::unique_ptr<ServerTls>())
{
}

// The TLS side is in place before the acceptor starts: connections read it without a lock.
LoopbackServer::LoopbackServer(Handler h, std::unique_ptr<ServerTls> serverTls)
    : handler(std::move(h))
    , tls(std::move(serverTls))
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
    // running side by side do not collide.
    addr.sin_port = 0;
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listenFd, 4096) != 0)
        qFatal("loopback server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    listenPort = ntohs(addr.sin_port);
    // Started in the body and last: the acceptor member is declared before the mutex, the counters
    // and tls, all of which the new thread uses.
    acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // The flag goes up before the shutdown wakes the acceptor, so that it leaves its loop. The
    // descriptor is closed after the join, since the acceptor polls it until then. Once it has
    // joined, nothing can raise live again, so a count of zero is final.
    stopping = true;
    ::shutdown(listenFd, SHUT_RDWR);
    acceptor.join();
    ::close(listenFd);
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return live == 0; });
}

QString LoopbackServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(listenPort); }

QString LoopbackServer::secureOrigin() const { return QStringLiteral("https://127.0.0.1:%1").arg(listenPort); }

QList<Request> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex);
    return seen;
}

int LoopbackServer::requestCount() const
{
    std::lock_guard lock(mutex);
    return int(seen.size());
}

void LoopbackServer::clearRequests()
{
    // The connection, peak and handshake counts run on; the recorded requests alone are dropped.
    std::lock_guard lock(mutex);
    seen.clear();
}

void LoopbackServer::acceptLoop()
{
    while (!stopping) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A reply goes out in a few writes (head, body): without this, each write after the first
        // would wait for the client's delayed acknowledgement on a kept connection.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int number = ++accepted;
        {
            // Counted before the thread exists. If the thread counted itself, the destructor could
            // see zero while one was still on its way into serve.
            std::lock_guard lock(mutex);
            ++live;
        }
        // Small stacks: a benchmark keeps thousands of connections open at once.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        struct Start {
            LoopbackServer *server;
            int fd;
            int number;
        };
        pthread_t thread;
        // Belongs to the new thread, which deletes it after serve; when no thread could be
        // created, the branch below does.
        auto *start = new Start{this, fd, number};
        const int rc = pthread_create(
            &thread, &attr,
            [](void *arg) -> void * {
                auto *s = static_cast<Start *>(arg);
                s->server->serve(s->fd, s->number);
                delete s;
                return nullptr;
            },
            start);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete start;
            ::close(fd);
            std::lock_guard lock(mutex);
            if (--live == 0)
                idle.notify_all();
        }
    }
}

void LoopbackServer::serve(int fd, int connection)
{
    const int now = ++current;
    // Raises peak to now unless another thread has stored as much. A failed exchange reloads
    // seenPeak: with peak 3 and now 5, a rival that stores 6 in between ends the loop.
    for (int seenPeak = peak.load(); now > seenPeak && !peak.compare_exchange_weak(seenPeak, now);) {}
    // Naps of 20 ms at most, so that a server going down is not held; the last one ends at the
    // deadline, so that a delay of 50 ms is 50 ms, not three naps of 20.
    auto sleepUnlessStopping = [this](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); !stopping && now < until;
             now = std::chrono::steady_clock::now())
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    };

    // Must be the last use of the server by a connection thread: once live reaches zero the
    // destructor may return and the object be gone.
    auto finish = [this] {
        --current;
        std::lock_guard lock(mutex);
        if (--live == 0)
            idle.notify_all();
    };
    bool reset = false;
    // Bytes received and not yet used. It outlives one turn of the loop, so a request that arrives
    // together with the one before it is kept for the next turn.
    QByteArray raw;
    char buffer[4096];
    ServerLink link(fd, stopping);
    auto sendAll = [&link](const QByteArray &bytes) { return link.send(bytes.constData(), bytes.size()); };
    bool handshaken = true;
    if (tls && link.startsWithTls()) {
        handshaken = link.startTls(tls->context());
        if (handshaken)
            ++handshakes;
    }
    for (bool keep = handshaken; keep && !stopping;) {
        keep = false;
        while (!raw.contains("\r\n\r\n") && !stopping) {
            if (!link.readable(100))
                continue;
            const ssize_t n = link.receive(buffer, sizeof buffer);
            if (n == ServerLink::again)
                continue;
            if (n <= 0)
                break;
            raw.append(buffer, n);
        }
        if (!raw.contains("\r\n\r\n"))
            break;
        Request request;
        request.raw = raw.left(raw.indexOf("\r\n\r\n") + 4);
        raw.remove(0, request.raw.size());
        // value() gives an empty array for a missing word, so a malformed request line still
        // reaches the handler.
        const QList<QByteArray> words = request.raw.left(request.raw.indexOf("\r\n")).split(' ');
        request.method = words.value(0);
        request.target = words.value(1);
        request.connection = connection;
        request.tls = link.tls();
        {
            // Recorded before the reply exists, so whoever has seen the reply also finds the
            // request. The lock ends before the handler runs, which may therefore call requests()
            // itself.
            std::lock_guard lock(mutex);
            seen.append(request);
        }
        const Reply reply = handler(request);
        if (reply.delayMs > 0)
            sleepUnlessStopping(reply.delayMs);
        if (reply.silentMs > 0)
            sleepUnlessStopping(reply.silentMs);
        if (reply.hangUp)
            break;
        if (!reply.raw.isEmpty()) {
            sendAll(reply.raw);
            break;
        }
        // How many body bytes go out, or -1 for the whole body; resetAfter wins when both limits
        // are set.
        qsizetype cut = -1;
        if (reply.resetAfter >= 0)
            cut = reply.resetAfter;
        else if (reply.closeAfter >= 0)
            cut = reply.closeAfter;
        bool announcedClose = false;
        for (const auto &[name, value] : reply.headers)
            announcedClose |= name.compare("Connection", Qt::CaseInsensitive) == 0
                && value.compare("close", Qt::CaseInsensitive) == 0;
        // Here the close marks the end, so it is announced and the connection is not kept. A cut
        // reply still states its full length: a body of 100 bytes with closeAfter 40 is sent as
        // Content-Length: 100 and 40 bytes.
        const bool endsByClose = cut >= 0 || reply.endless || (!reply.chunked && !reply.withLength);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (reply.withLength && !reply.endless)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        if (endsByClose && !announcedClose)
            head += "Connection: close\r\n";
        head += "\r\n";
        QByteArray body = reply.body;
        if (reply.chunked) {
            QByteArray framed;
            // A body of 20 bytes in chunks of 7 becomes pieces of 7, 7 and 6, framed as 12, 12 and
            // 11 bytes. Cuts count these, so closeAfter 15 stops right after the size line of the
            // second chunk.
            for (qsizetype i = 0; i < body.size(); i += reply.chunkSize) {
                const QByteArray piece = body.mid(i, reply.chunkSize);
                framed += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            // Left out of a cut reply, so that its body cannot look complete.
            if (cut < 0)
                framed += "0\r\n\r\n";
            body = framed;
        }
        bool sent = true;
        if (reply.trickleMs > 0) {
            // The status line at once, then the rest a few bytes at a time.
            const qsizetype statusLine = head.indexOf("\r\n") + 2;
            const QByteArray rest = head.mid(statusLine) + (cut >= 0 ? body.left(cut) : body);
            sent = sendAll(head.left(statusLine));
            // At least 1, or the loop below would not advance.
            const qsizetype piece = qMax<qsizetype>(1, reply.trickleBytes);
            for (qsizetype i = 0; sent && !stopping && (i < rest.size() || reply.endless); i += piece) {
                sleepUnlessStopping(reply.trickleMs);
                sent = sendAll(i < rest.size() ? rest.mid(i, piece) : QByteArray(piece, 'x'));
            }
        } else {
            sent = sendAll(head) && sendAll(cut >= 0 ? body.left(cut) : body);
        }
        while (sent && reply.endless && !stopping) {
            sent = sendAll(QByteArray(16 * 1024, 'x'));
        }
        if (reply.resetAfter >= 0) {
            // Let the bytes reach the peer before the reset throws them away.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            resetConnection(fd);
            reset = true;
        }
        keep = sent && !endsByClose && !announcedClose && !reply.closeAfterReply;
    }
    // Skips the orderly ending below, because a FIN sent first would let the client take the reset
    // for a normal end.
    if (reset) {
        ::close(fd);
        finish();
        return;
    }
    link.finishSending();
    // Drain until the client closes, so the close is orderly (unless a reset was asked for).
    for (int i = 0; i < 50 && !stopping; ++i) {
        // Gives up after 50 turns of at most 20 ms, about a second, when the client stays. Closing
        // with unread bytes in the socket would send a RST, which can cost the client the end of
        // its reply.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    ::close(fd);
    finish();
}

}  // namespace quelmark::test
