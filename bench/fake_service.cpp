// The benchmark's fake blog service: the synthetic blog served on 127.0.0.1 by a few epoll loops,
// every reply held back by a fixed delay L, so that any client sees the same latency however many
// requests it keeps in flight. Connections are kept open between requests (HTTP/1.1 keep-alive),
// and the first reply on each new connection is held back by one more L, as a real network
// charges a TCP handshake. Prints "PORT <n>", serves until its standard input closes, then prints
// its own figures to standard error (connections opened among them), to show it was never the
// bottleneck.
#include "SyntheticBlog.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <queue>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace quelmark::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Connection {
    QByteArray in;
    QByteArray out;
    qsizetype sent = 0;
    qsizetype requestBytes = 0;  // of the request being answered
    bool replying = false;
    bool fresh = true;  // no reply sent on it yet
    Clock::time_point due;
    Clock::time_point arrived;  // of the request being answered
};

// One line of the trace: a request's arrival and its reply's last byte, in ms from the start.
struct Traced {
    int connection;
    double arrived;
    double sent;
    QByteArray target;
};

int option(const QStringList &args, const QString &name, int fallback)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

QByteArray serialise(const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(reply.body.size())
        + "\r\n\r\n" + reply.body;
    return out;
}

// Whether a request's Cookie line carries the cookie named (name followed by "=").
bool carriesCookie(const QByteArray &raw, const QByteArray &name)
{
    const qsizetype at = raw.indexOf("\r\nCookie: ");
    if (at < 0)
        return false;
    const qsizetype from = at + 10;
    const QByteArrayView line = QByteArrayView(raw).sliced(from, raw.indexOf("\r\n", from) - from);
    const QByteArray named = name + '=';
    return line.startsWith(named) || line.contains("; " + named);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    SyntheticBlog::Options options;
    options.pageSize = option(args, "--page-size", 50);
    options.delayMs = option(args, "--delay-ms", 50);
    options.bodyBytes = option(args, "--body-bytes", 60'000);
    options.plainPictures = option(args, "--pictures", 0);  // JPEG pictures per article
    options.links = option(args, "--links", 0) != 0;        // every article links others of the blog
    // Heading blocks with times, categories and tags, as the catalogue and the e-book show them.
    options.catalogueHeadings = option(args, "--headings", 0) != 0;
    options.pastLast = SyntheticBlog::PastLastPage::RepeatLast;
    // The hostile lists: --shape no-addresses | cycle | endless | pinned | bare-titles, --pager
    // links | none, and
    // --shown-pages N for the count the pager shows.
    const int shape = int(args.indexOf("--shape"));
    const QString shapeName = shape >= 0 ? args.value(shape + 1) : QString();
    if (shapeName == QLatin1String("no-addresses"))
        options.shape = SyntheticBlog::ListShape::NoAddresses;
    else if (shapeName == QLatin1String("cycle"))
        options.shape = SyntheticBlog::ListShape::Cycle;
    else if (shapeName == QLatin1String("endless"))
        options.shape = SyntheticBlog::ListShape::Endless;
    else if (shapeName == QLatin1String("pinned"))
        options.shape = SyntheticBlog::ListShape::Pinned;
    else if (shapeName == QLatin1String("bare-titles"))
        options.shape = SyntheticBlog::ListShape::BareTitles;
    const int pager = int(args.indexOf("--pager"));
    const QString pagerName = pager >= 0 ? args.value(pager + 1) : QString();
    if (pagerName == QLatin1String("links"))
        options.pager = SyntheticBlog::Pager::LinksOnly;
    else if (pagerName == QLatin1String("none"))
        options.pager = SyntheticBlog::Pager::None;
    options.shownPages = option(args, "--shown-pages", 0);
    SyntheticBlog blog(options);
    blog.publish(option(args, "--articles", 100));

    // Several loops, each with a listening socket of its own on the one port: the kernel spreads
    // the connections over them. One loop shares its port with nothing: a port another program
    // (another demo) listens on is refused, never split with it.
    const int loops = option(args, "--loops", 4);
    std::vector<int> listeners;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(option(args, "--port", 0)));  // 0: any free port
    for (int i = 0; i < loops; ++i) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (loops > 1)
            ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 65535) != 0) {
            std::fprintf(stderr, "service: cannot listen on 127.0.0.1:%d (%s)\n", ntohs(addr.sin_port),
                         std::strerror(errno));
            return errno == EADDRINUSE ? 2 : 1;
        }
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        listeners.push_back(listener);
    }
    // --host NAME: the pages name the blog's host so (blog.sina.com.cn, which a client must then
    // find on 127.0.0.1 itself); --login-cookie NAME: the blog is shown only to its logged-in
    // author, a request without that cookie gets the service's notice instead.
    const int hostAt = int(args.indexOf(QStringLiteral("--host")));
    const QString host = hostAt >= 0 ? args.value(hostAt + 1) : QStringLiteral("127.0.0.1");
    const QString origin = QStringLiteral("http://%1:%2").arg(host).arg(ntohs(addr.sin_port));
    const int loginAt = int(args.indexOf(QStringLiteral("--login-cookie")));
    const QByteArray loginCookie = loginAt >= 0 ? args.value(loginAt + 1).toLatin1() : QByteArray();
    const Reply notice = Reply::ok(QStringLiteral("<html><body><div class=\"SG_conn\"><p>系统维护中，博文仅作者可见。"
                                                  "登陆后可查看本人文章。</p></div></body></html>")
                                       .toUtf8());
    const QByteArray noticeBytes = serialise(notice);

    // Every page the blog has is made before the clock starts: making a 60 KB page takes longer
    // than sending it, and the loop must never keep a reply waiting while it makes another.
    std::unordered_map<QByteArray, std::pair<QByteArray, int>> pages;
    auto cache = [&](const QString &path) {
        Request r;
        r.method = "GET";
        r.target = path.toLatin1();
        const Reply reply = blog.handle(r, origin);
        pages[r.target] = {serialise(reply), reply.delayMs};
    };
    const int count = blog.articleCount();
    cache(blog.homePath());
    for (int page = 1; page <= (count + options.pageSize - 1) / options.pageSize + 2; ++page)
        cache(blog.listPath(page));
    for (int k = 0; k < count; ++k) {
        cache(blog.articlePath(k));
        for (const SyntheticBlog::Picture &p : blog.pictures(k, origin))
            cache(p.requested.mid(origin.size()));
    }
    std::fprintf(stderr, "service: %zu pages ready\n", pages.size());
    // Only now may clients come: the port is announced once every page is ready.
    std::printf("PORT %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    const Clock::time_point begin = Clock::now();
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    std::mutex statsMutex;
    std::vector<double> allLateness;
    std::vector<Traced> allTrace;
    const bool tracing = args.contains(QStringLiteral("--trace"));
    // The trace's zero on the system's monotonic clock, so that a client's own timestamps
    // (CLOCK_MONOTONIC, as steady_clock reads it) line up with the trace.
    if (tracing)
        std::fprintf(stderr, "service: trace begins at %.3f ms of the monotonic clock\n",
                     std::chrono::duration<double, std::milli>(begin.time_since_epoch()).count());
    auto sinceBegin = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - begin).count(); };
    size_t allPeak = 0, allRequests = 0, allOpened = 0, allListRequests = 0, allWithoutLogin = 0;
    Clock::duration allBusy{};
    auto serve = [&](int listener) {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{EPOLLIN, {}};
        ev.data.fd = listener;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
        ev.data.fd = stopFd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, stopFd, &ev);

        std::unordered_map<int, Connection> connections;
        using Due = std::pair<Clock::time_point, int>;
        std::priority_queue<Due, std::vector<Due>, std::greater<>> timers;
        std::vector<double> lateness;  // ms from a reply's due time to its last byte written
        std::vector<Traced> trace;
        size_t peak = 0, requests = 0, opened = 0, listRequests = 0, withoutLogin = 0;
        Clock::duration busy{};

        auto startWriting = [&](int fd) {
            epoll_event w{EPOLLOUT, {}};
            w.data.fd = fd;
            ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &w);
        };
        auto finish = [&](int fd) {
            ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            connections.erase(fd);
        };
        // Takes the next whole request off the connection's input, if there is one, and schedules
        // its reply.
        auto takeRequest = [&](int fd, Connection &c) {
            const qsizetype end = c.in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            request.raw = c.in.left(end + 4);
            const QList<QByteArray> words = request.raw.left(request.raw.indexOf("\r\n")).split(' ');
            request.method = words.value(0);
            request.target = words.value(1);
            int delayMs;
            if (!loginCookie.isEmpty() && !carriesCookie(request.raw, loginCookie)) {
                c.out = noticeBytes;
                delayMs = options.delayMs;
                ++withoutLogin;
            } else if (auto page = pages.find(request.target); page != pages.end()) {
                c.out = page->second.first;  // shared, not copied
                delayMs = page->second.second;
            } else {
                const Reply reply = blog.handle(request, origin);
                c.out = serialise(reply);
                delayMs = reply.delayMs;
            }
            if (c.fresh)
                delayMs += options.delayMs;  // the handshake a new connection costs
            c.requestBytes = request.raw.size();
            c.arrived = Clock::now();
            if (tracing)
                trace.push_back({fd, sinceBegin(c.arrived), 0, request.target});
            c.sent = 0;
            c.replying = true;
            c.due = Clock::now() + std::chrono::milliseconds(delayMs);
            ++requests;
            listRequests += request.target.contains("/s/articlelist_") ? 1 : 0;
            epoll_event none{0, {}};
            none.data.fd = fd;
            ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &none);
            timers.push({c.due, fd});
        };

        std::vector<epoll_event> events(4096);
        for (bool running = true; running;) {
            // To the microsecond: a whole-millisecond timeout would hold every reply back half a
            // millisecond more than L on average, a round trip in a hundred.
            timespec timeout{};
            timespec *wait = nullptr;
            if (!timers.empty()) {
                const long us = std::max<long>(
                    0, std::chrono::ceil<std::chrono::microseconds>(timers.top().first - Clock::now()).count());
                timeout = {us / 1'000'000, (us % 1'000'000) * 1'000};
                wait = &timeout;
            }
            const int n = ::epoll_pwait2(ep, events.data(), int(events.size()), wait, nullptr);
            const Clock::time_point work = Clock::now();
            while (!timers.empty() && timers.top().first <= Clock::now()) {
                const int fd = timers.top().second;
                timers.pop();
                if (auto it = connections.find(fd); it != connections.end() && it->second.replying)
                    startWriting(fd);
            }
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == stopFd) {
                    running = false;
                    continue;
                }
                if (fd == listener) {
                    for (;;) {
                        const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (c < 0)
                            break;
                        connections[c] = {};
                        ++opened;
                        epoll_event r{EPOLLIN, {}};
                        r.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &r);
                        peak = std::max(peak, connections.size());
                    }
                    continue;
                }
                auto it = connections.find(fd);
                if (it == connections.end())
                    continue;
                Connection &c = it->second;
                if (events[i].events & EPOLLIN && !c.replying) {
                    char b[8192];
                    ssize_t got;
                    while ((got = ::read(fd, b, sizeof b)) > 0)
                        c.in.append(b, got);
                    if ((got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                        && !c.in.contains("\r\n\r\n")) {
                        finish(fd);
                        continue;
                    }
                    takeRequest(fd, c);
                } else if (events[i].events & EPOLLOUT) {
                    while (c.sent < c.out.size()) {
                        const ssize_t w
                            = ::send(fd, c.out.constData() + c.sent, size_t(c.out.size() - c.sent), MSG_NOSIGNAL);
                        if (w <= 0)
                            break;
                        c.sent += w;
                    }
                    if (c.sent >= c.out.size()) {
                        lateness.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c.due).count());
                        if (tracing)
                            for (auto t = trace.rbegin(); t != trace.rend(); ++t)
                                if (t->connection == fd) {
                                    t->sent = sinceBegin(Clock::now());
                                    break;
                                }
                        // The connection stays for the client's next request.
                        c.in.remove(0, c.requestBytes);
                        c.out.clear();
                        c.sent = 0;
                        c.replying = false;
                        c.fresh = false;
                        epoll_event r{EPOLLIN, {}};
                        r.data.fd = fd;
                        ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &r);
                        takeRequest(fd, c);
                    } else if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                        finish(fd);
                    }
                } else if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                    finish(fd);
                }
            }
            busy += Clock::now() - work;
        }

        std::lock_guard lock(statsMutex);
        allLateness.insert(allLateness.end(), lateness.begin(), lateness.end());
        allTrace.insert(allTrace.end(), trace.begin(), trace.end());
        allPeak += peak;
        allRequests += requests;
        allOpened += opened;
        allListRequests += listRequests;
        allWithoutLogin += withoutLogin;
        allBusy += busy;
    };
    std::vector<std::thread> threads;
    for (int listener : listeners)
        threads.emplace_back(serve, listener);
    char b[64];
    while (::read(STDIN_FILENO, b, sizeof b) > 0) {}
    const uint64_t stop = 1;
    ::write(stopFd, &stop, sizeof stop);
    for (std::thread &t : threads)
        t.join();
    if (tracing) {
        // Connections are named by loop and descriptor; a descriptor reused later is another one.
        const QString path = args.value(int(args.indexOf(QStringLiteral("--trace"))) + 1);
        if (FILE *f = std::fopen(QFile::encodeName(path).constData(), "w")) {
            std::fprintf(f, "# 0 ms is %.3f ms of the monotonic clock\n",
                         std::chrono::duration<double, std::milli>(begin.time_since_epoch()).count());
            for (const Traced &t : allTrace)
                std::fprintf(f, "%d\t%.3f\t%.3f\t%s\n", t.connection, t.arrived, t.sent, t.target.constData());
            std::fclose(f);
        }
    }
    auto &lateness = allLateness;
    const size_t peak = allPeak, requests = allRequests;
    const auto busy = allBusy / loops;
    std::sort(lateness.begin(), lateness.end());
    auto at = [&](double q) { return lateness.empty() ? 0.0 : lateness[size_t(q * double(lateness.size() - 1))]; };
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    std::fprintf(stderr,
                 "service: %zu requests, peak %zu connections, reply lateness p50 %.2f ms p99 %.2f ms max %.2f ms, "
                 "loops busy %.1f%% of %.1f s on average, %zu connections opened for %zu requests, "
                 "%zu list-page requests%s\n",
                 requests, peak, at(0.5), at(0.99), at(1.0),
                 100.0 * std::chrono::duration<double>(busy).count() / std::max(wall, 1e-9), wall, allOpened, requests,
                 allListRequests,
                 loginCookie.isEmpty()
                     ? ""
                     : qPrintable(QStringLiteral(", %1 requests without the login").arg(allWithoutLogin)));
    return 0;
}
