#include "PageFetcher.h"

#include "CurlRequest.h"
#include "DecodeUtf8.h"
#include "ProcessStartup.h"
#include "RedirectTarget.h"
#include "ServiceHosts.h"
#include "WireAddress.h"

#include <curl/curl.h>

namespace quelmark {
namespace {

// Empty when the library is ready; else why no request can be made.
QString curlInitialised()
{
    const Status started = StartProcess();
    return started ? QString() : QStringLiteral("HTTP 客户端无法启动（%1）").arg(started.error());
}

using Clock = std::chrono::steady_clock;

}  // namespace

FetchResult FetchPage(const QString &address, const FetchLimits &limits, const QByteArray &referer,
                      const BodyGate &gate)
{
    FetchResult result;
    result.error = curlInitialised();
    if (!result.error.isEmpty())
        return result;
    const Clock::time_point deadline = Clock::now() + limits.totalTimeout;
    QByteArray current = WireAddress(address);
    bool cameByTls = false;
    for (int hops = 0;; ++hops) {
        if (limits.abandoned && limits.abandoned->load()) {
            result.error = QStringLiteral("abandoned: nobody waits for the reply any more");
            return result;
        }
        std::chrono::milliseconds budget{0};
        if (limits.totalTimeout.count() > 0) {
            budget = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (budget.count() <= 0) {
                result.error
                    = QStringLiteral("%1 秒内没有收到完整的回复").arg(double(limits.totalTimeout.count()) / 1000.0);
                return result;
            }
        }
        const WireTarget target = WireTargetOf(current);
        if (target.hostHeader.isEmpty()) {
            result.error = QStringLiteral("不是 http 地址：%1").arg(QString::fromLatin1(current));
            return result;
        }
        // The library would turn them into an "Authorization" line: no request of this program has
        // one, and a redirect must not be able to make one.
        if (target.credentials) {
            result.error = QStringLiteral("地址中有用户名或密码，没有请求：%1").arg(QString::fromLatin1(current));
            return result;
        }
        // A move to https is followed only where the service itself went; once on https a request
        // never goes back to plain http, where anyone on the way could answer it.
        if (target.tls && !IsServiceHost(target.host, limits.baseHost)) {
            result.error = QStringLiteral("https 只用于博客服务自己的主机：%1").arg(QString::fromLatin1(current));
            return result;
        }
        if (cameByTls && !target.tls) {
            result.error = QStringLiteral("拒绝从 https 重定向回 http：%1").arg(QString::fromLatin1(current));
            return result;
        }
        cameByTls = target.tls;
        result.body.clear();
        const HopResult hop
            = RequestOnce(current, target.hostHeader, target.tls, referer, limits, budget, result.body, gate);
        result.status = hop.status;
        result.contentType = hop.contentType;
        if (!hop.error.isEmpty()) {
            result.error = hop.error;
            result.refused = hop.refused;
            return result;
        }
        if (hop.status >= 200 && hop.status <= 299) {
            result.ok = true;
            return result;
        }
        if (!limits.followRedirects || !IsFollowedRedirect(hop.status) || hop.location.isEmpty()) {
            result.error = QStringLiteral("HTTP 状态码 %1").arg(hop.status);
            return result;
        }
        if (hops >= limits.maxRedirects) {
            result.error = QStringLiteral("重定向超过 %1 次").arg(limits.maxRedirects);
            return result;
        }
        current = RedirectTarget(current, hop.location);
    }
}

QString FetchText(const QString &address, const FetchLimits &limits, FetchResult *fetched)
{
    FetchResult result = FetchPage(address, limits);
    const QString text = result.ok ? DecodeUtf8(result.body) : QString();
    if (fetched)
        *fetched = std::move(result);
    return text;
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
    FetchPage(homePage, limits, WireAddress(homePage + QStringLiteral("?key=Quelmark")));
}

}  // namespace quelmark
