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
    QByteArray current = WireAddress(address);
    bool cameByTls = false;
    bool cameByOthers = false;  // a hop of the chain went to a host that takes no login
    for (int hops = 0;; ++hops) {
        if (limits.abandoned && limits.abandoned->load()) {
            return Failure{QStringLiteral("abandoned: nobody waits for the reply any more")};
        }
        std::chrono::milliseconds budget{0};
        if (limits.totalTimeout.count() > 0) {
            budget = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (budget.count() <= 0) {
                return Failure{
                    QStringLiteral("%1 秒内没有收到完整的回复").arg(double(limits.totalTimeout.count()) / 1000.0)};
            }
        }
        Result<WireTarget> wireTarget = WireTargetOf(current);
        if (!wireTarget)
            return Failure{wireTarget.error()};
        // The library would turn them into an "Authorization" line: no request of this program has
        // one, and a redirect must not be able to make one.
        if (wireTarget->credentials) {
            return Failure{QStringLiteral("地址中有用户名或密码，没有请求：%1").arg(QString::fromLatin1(current))};
        }
        // Once on https a request never goes back to plain http, where anyone on the way could
        // answer it.
        if (cameByTls && !wireTarget->tls) {
            return Failure{QStringLiteral("拒绝从 https 重定向回 http：%1").arg(QString::fromLatin1(current))};
        }
        bool withLogin = !limits.loginCookies.isEmpty() && limits.loginHosts && limits.loginHosts(wireTarget->host);
        if (!withLogin)
            cameByOthers = true;
        // The login never goes over plain http (see FetchLimits::loginHttpsHosts).
        bool upgraded = false;
        if (withLogin && !wireTarget->tls) {
            const bool ownPort = wireTarget->hostHeader != wireTarget->host;
            if (!ownPort && limits.loginHttpsHosts && limits.loginHttpsHosts(wireTarget->host)) {
                current = HttpsFormOf(current);
                wireTarget = WireTargetOf(current);
                if (!wireTarget)
                    return Failure{wireTarget.error()};
                upgraded = true;
            } else if (!ownPort || cameByOthers) {
                withLogin = false;
            }
        }
        const WireTarget &target = *wireTarget;
        // A move to https is followed only where the service itself went.
        if (target.tls && !(limits.httpsHosts && limits.httpsHosts(target.host))) {
            return Failure{QStringLiteral("https 只用于博客服务自己的主机：%1").arg(QString::fromLatin1(current))};
        }
        cameByTls = target.tls;
        body.clear();
        const Result<ReplyHead> hop
            = RequestOnce(current, target.hostHeader, target.tls, referer, limits, budget, body, gate, withLogin);
        // Past a redirect, the reason names the address that failed (an https one the service
        // moved to, whose certificate does not hold), not only the one asked for.
        const auto failedHere = [&](Failure failure) {
            if (hops == 0 && upgraded)
                failure.reason
                    = QStringLiteral("经 https 请求 %1 失败：%2").arg(QString::fromLatin1(current), failure.reason);
            else if (hops > 0)
                failure.reason
                    = QStringLiteral("重定向到 %1 后失败：%2").arg(QString::fromLatin1(current), failure.reason);
            return failure;
        };
        if (!hop) {
            // A refused body is let go at once: a fetch waiting for room holds nothing.
            if (hop.noRoomYet())
                body = QByteArray();
            return failedHere(hop.failure());
        }
        if (hop->status >= 200 && hop->status <= 299)
            return PageReply{std::exchange(body, QByteArray()), hop->contentType};
        const QByteArray next = hop->location.isEmpty() ? QByteArray() : RedirectTarget(current, hop->location);
        if (!next.isEmpty() && isUnfollowed(next, limits)) {
            if (stoppedAt)
                *stoppedAt = next;
            return Failure{QStringLiteral("被重定向到 %1，没有跟随").arg(QString::fromLatin1(next))};
        }
        if (!limits.followRedirects || !IsFollowedRedirect(hop->status) || hop->location.isEmpty())
            return failedHere(Failure{QStringLiteral("HTTP 状态码 %1").arg(hop->status)});
        if (hops >= limits.maxRedirects) {
            return Failure{QStringLiteral("重定向超过 %1 次").arg(limits.maxRedirects)};
        }
        current = next;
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
