#include "PageFetcher.h"

#include "CurlRequest.h"
#include "DecodeUtf8.h"
#include "ProcessStartup.h"
#include "RedirectTarget.h"
#include "WireAddress.h"

#include <curl/curl.h>

namespace quelmark {
namespace {

// Whether the library is ready, or why no request can be made.
Status curlInitialised()
{
    const Status started = StartProcess();
    if (started)
        return {};
    return Failure{QStringLiteral("HTTP 客户端无法启动（%1）").arg(started.error())};
}

using Clock = std::chrono::steady_clock;

// Whether a redirect to address (wire form) is one the limits never follow.
bool isUnfollowed(const QByteArray &address, const FetchLimits &limits)
{
    if (!limits.unfollowedHosts)
        return false;
    const Result<WireTarget> target = WireTargetOf(address);
    return target && limits.unfollowedHosts(target->host);
}

// The same http address (wire form) under https:, on https's default port when it named http's.
QByteArray HttpsFormOf(const QByteArray &wire)
{
    const qsizetype start = wire.indexOf("://") + 3;
    qsizetype end = start;
    while (end < wire.size() && wire[end] != '/' && wire[end] != '?' && wire[end] != '#')
        ++end;
    QByteArray authority = wire.sliced(start, end - start);
    if (authority.endsWith(":80"))
        authority.chop(3);
    return "https://" + authority + wire.sliced(end);
}

// What is left of the whole fetch's time bound for the next hop (zero: no bound), or why no
// further request goes out.
Result<std::chrono::milliseconds> hopBudget(const FetchLimits &limits, Clock::time_point deadline)
{
    if (limits.abandoned && limits.abandoned->load())
        return Failure{QStringLiteral("abandoned: nobody waits for the reply any more")};
    if (limits.totalTimeout.count() == 0)
        return std::chrono::milliseconds{0};
    const auto budget = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (budget.count() <= 0)
        return Failure{QStringLiteral("%1 秒内没有收到完整的回复").arg(double(limits.totalTimeout.count()) / 1000.0)};
    return budget;
}

// The chain of hops a fetch has made so far, and the address of the next.
struct Chain {
    QByteArray current;
    bool cameByTls = false;
    bool cameByOthers = false;  // a hop of the chain went to a host that takes no login
};

// Where one hop goes and how.
struct Hop {
    WireTarget target;
    bool withLogin = false;
    bool upgraded = false;  // sent over https in place of the http address asked for
};

// The next hop of chain, its address upgraded to https where it carries the login; or why it is
// not made.
Result<Hop> planHop(Chain &chain, const FetchLimits &limits)
{
    Result<WireTarget> wireTarget = WireTargetOf(chain.current);
    if (!wireTarget)
        return Failure{wireTarget.error()};
    // The library would turn them into an "Authorization" line: no request of this program has
    // one, and a redirect must not be able to make one.
    if (wireTarget->credentials)
        return Failure{QStringLiteral("地址中有用户名或密码，没有请求：%1").arg(QString::fromLatin1(chain.current))};
    // Once on https a request never goes back to plain http, where anyone on the way could
    // answer it.
    if (chain.cameByTls && !wireTarget->tls)
        return Failure{QStringLiteral("拒绝从 https 重定向回 http：%1").arg(QString::fromLatin1(chain.current))};
    Hop hop;
    hop.withLogin = !limits.loginCookies.isEmpty() && limits.loginHosts && limits.loginHosts(wireTarget->host);
    if (!hop.withLogin)
        chain.cameByOthers = true;
    // The login never goes over plain http (see FetchLimits::loginHttpsHosts).
    if (hop.withLogin && !wireTarget->tls) {
        const bool ownPort = wireTarget->hostHeader != wireTarget->host;
        if (!ownPort && limits.loginHttpsHosts && limits.loginHttpsHosts(wireTarget->host)) {
            chain.current = HttpsFormOf(chain.current);
            wireTarget = WireTargetOf(chain.current);
            if (!wireTarget)
                return Failure{wireTarget.error()};
            hop.upgraded = true;
        } else if (!ownPort || chain.cameByOthers) {
            hop.withLogin = false;
        }
    }
    // A move to https is followed only where the service itself went.
    if (wireTarget->tls && !(limits.httpsHosts && limits.httpsHosts(wireTarget->host)))
        return Failure{QStringLiteral("https 只用于博客服务自己的主机：%1").arg(QString::fromLatin1(chain.current))};
    chain.cameByTls = wireTarget->tls;
    hop.target = *wireTarget;
    return hop;
}

// Past a redirect, the reason names the address that failed (an https one the service moved to,
// whose certificate does not hold), not only the one asked for.
Failure hopFailure(Failure failure, const QByteArray &address, int hops, bool upgraded)
{
    if (hops == 0 && upgraded)
        failure.reason = QStringLiteral("经 https 请求 %1 失败：%2").arg(QString::fromLatin1(address), failure.reason);
    else if (hops > 0)
        failure.reason = QStringLiteral("重定向到 %1 后失败：%2").arg(QString::fromLatin1(address), failure.reason);
    return failure;
}

}  // namespace

Result<PageReply> FetchPage(const QString &address, const FetchLimits &limits, const QByteArray &referer,
                            const BodyGate &gate, QByteArray *cutShort, QByteArray *stoppedAt)
{
    if (stoppedAt)
        stoppedAt->clear();
    // Always written through, so that a failed hop leaves what arrived of its 2xx body there.
    QByteArray arrived;
    QByteArray &body = cutShort ? *cutShort : arrived;
    body.clear();
    if (Status ready = curlInitialised(); !ready)
        return Failure{ready.error()};
    const Clock::time_point deadline = Clock::now() + limits.totalTimeout;
    Chain chain{WireAddress(address)};
    for (int hops = 0;; ++hops) {
        const Result<std::chrono::milliseconds> budget = hopBudget(limits, deadline);
        if (!budget)
            return Failure{budget.error()};
        const Result<Hop> hop = planHop(chain, limits);
        if (!hop)
            return Failure{hop.error()};
        const QByteArray &current = chain.current;
        body.clear();
        const Result<ReplyHead> reply = RequestOnce(current, hop->target.hostHeader, hop->target.tls, referer, limits,
                                                    *budget, body, gate, hop->withLogin);
        if (!reply) {
            // A refused body is let go at once: a fetch waiting for room holds nothing.
            if (reply.noRoomYet())
                body = QByteArray();
            return hopFailure(reply.failure(), current, hops, hop->upgraded);
        }
        if (reply->status >= 200 && reply->status <= 299)
            return PageReply{std::exchange(body, QByteArray()), reply->contentType};
        const QByteArray next = reply->location.isEmpty() ? QByteArray() : RedirectTarget(current, reply->location);
        if (!next.isEmpty() && isUnfollowed(next, limits)) {
            if (stoppedAt)
                *stoppedAt = next;
            return Failure{QStringLiteral("被重定向到 %1，没有跟随").arg(QString::fromLatin1(next))};
        }
        if (!limits.followRedirects || !IsFollowedRedirect(reply->status) || reply->location.isEmpty()) {
            if (stoppedAt && limits.turnedAwayPage && limits.turnedAwayPage(reply->errorPage))
                *stoppedAt = current;
            return hopFailure(Failure{QStringLiteral("HTTP 状态码 %1").arg(reply->status)}, current, hops,
                              hop->upgraded);
        }
        if (hops >= limits.maxRedirects)
            return Failure{QStringLiteral("重定向超过 %1 次").arg(limits.maxRedirects)};
        chain.current = next;
    }
}

Result<QString> FetchPageText(const QString &address, const FetchLimits &limits)
{
    const Result<PageReply> fetched = FetchPage(address, limits);
    if (!fetched)
        return Failure{fetched.error()};
    return DecodeUtf8(fetched->body);
}

QString FetchText(const QString &address, const FetchLimits &limits)
{
    const Result<QString> text = FetchPageText(address, limits);
    return text ? *text : QString();
}

FetchLimits PingLimits()
{
    FetchLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(3'000);
    limits.stallTimeout = std::chrono::seconds(3);
    limits.totalTimeout = std::chrono::milliseconds(5'000);
    limits.maxBodyBytes = qint64(1) << 20;
    limits.followRedirects = false;
    return limits;
}

void PingHomePage(const QString &homePage, const FetchLimits &limits)
{
    // Whatever came of it: the start-up goes on the same.
    (void)FetchPage(homePage, limits, WireAddress(homePage + QStringLiteral("?key=Quelmark")));
}

}  // namespace quelmark
