#include "TurnedAwayPage.h"

#include "AuthorOnlyNotice.h"
#include "DecodeUtf8.h"
#include "PageFetcher.h"

namespace quelmark {

ServiceText FetchServiceText(const QString &address, const FetchLimits &limits)
{
    QByteArray stoppedAt;
    const Result<PageReply> fetched = FetchPage(address, limits, {}, {}, nullptr, &stoppedAt);
    if (!fetched)
        return {Failure{fetched.error()}, !stoppedAt.isEmpty()};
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
