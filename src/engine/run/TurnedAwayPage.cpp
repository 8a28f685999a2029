#include "TurnedAwayPage.h"

#include "AuthorOnlyNotice.h"
#include "DecodeUtf8.h"
#include "PageFetcher.h"
#include "WireAddress.h"

namespace quelmark {

ServiceText FetchServiceText(const QString &address, const FetchLimits &limits)
{
    // The home page and the list pages are the service's own: a redirect that leaves its hosts
    // (to a login page not named among its login hosts, or anywhere else) brings no list, and a
    // page without a list would read as the list's end, the run "done" with nothing backed up.
    // It is not followed: the page fails, and counts as sent to the login page only on those.
    FetchLimits kept = limits;
    if (limits.httpsHosts || limits.loginHosts) {
        kept.unfollowedHosts = [&limits](QByteArrayView host) {
            const bool service
                = (limits.httpsHosts && limits.httpsHosts(host)) || (limits.loginHosts && limits.loginHosts(host));
            return !service || (limits.unfollowedHosts && limits.unfollowedHosts(host));
        };
    }
    // A refused reply (403, 503) may bring the notice in place of the page: turned away as well.
    bool noticeRefused = false;
    if (limits.turnedAwayPage)
        kept.turnedAwayPage = [&](QByteArrayView body) { return noticeRefused = limits.turnedAwayPage(body); };
    QByteArray stoppedAt;
    const Result<PageReply> fetched = FetchPage(address, kept, {}, {}, nullptr, &stoppedAt);
    if (!fetched) {
        const Result<WireTarget> sentTo = WireTargetOf(stoppedAt);
        const bool toLogin
            = !stoppedAt.isEmpty() && limits.unfollowedHosts && sentTo && limits.unfollowedHosts(sentTo->host);
        return {Failure{fetched.error()}, toLogin || noticeRefused};
    }
    return {DecodeUtf8(fetched->body), false};
}

bool TurnedAwayFrom(const ServiceText &page, bool found)
{
    return !found && (page.sentToLogin || (page.text && ShowsAuthorOnlyNotice(*page.text)));
}

bool TurnedAwayFrom(QByteArrayView body, bool sentToLogin, bool found)
{
    return !found && (sentToLogin || ShowsAuthorOnlyNotice(body));
}

TurnedAway TurnedAwayWith(const ServiceLogin &login)
{
    return login.isEmpty() ? TurnedAway::NoLogin : TurnedAway::LoginRefused;
}

QString TurnedAwayReason(TurnedAway how)
{
    if (how == TurnedAway::LoginRefused)
        return QStringLiteral("给出的登录已不能打开博客（可能已过期），请在浏览器中重新登录博客后再试。");
    return QStringLiteral("博客只对已登录的博主本人开放，请用 --cookies FILE 或 --cookies-from-browser firefox "
                          "给出博主的登录，或先在浏览器中登录博客。");
}

QString TurnedAwayAtLine(const QString &address) { return QStringLiteral("博客服务要求登录才能查看：%1").arg(address); }

QString ArticleTurnedAwayReason() { return QStringLiteral("博客服务要求登录才能查看"); }

}  // namespace quelmark
