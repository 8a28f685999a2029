#include "BrowserCookies.h"

#include "CookieStoreCopy.h"
#include "ServiceCookie.h"

#include <QDateTime>
#include <QFileInfo>

namespace quelmark {

namespace {

// Firefox wrote expiry in seconds, and writes it in milliseconds since version 124 or so. No
// cookie expires past the year 9999 in seconds (2.5e11), and every cookie alive today does past
// 2001 in milliseconds (1e12).
qint64 expirySeconds(qint64 stored) { return stored >= 1'000'000'000'000 ? stored / 1000 : stored; }

}  // namespace

Result<LoginRead> ReadFirefoxLogin(const QString &profile)
{
    const Result<ProfileFolder> folder = FindFirefoxProfile(profile);
    if (!folder)
        return Failure{folder.error()};
    const QString database = folder->path + QLatin1String("/cookies.sqlite");
    if (!QFileInfo(database).isFile())
        return Failure{
            QStringLiteral("Firefox 的配置文件 %1 里没有 cookies.sqlite：请先在 Firefox 里登录 blog.sina.com.cn")
                .arg(folder->path)};
    auto store = CookieStoreCopy::open(database, QStringLiteral("Firefox 的 Cookie 数据库 %1").arg(database));
    if (!store)
        return Failure{store.error()};
    CookieStoreCopy &copy = *store.value();

    QByteArray sql
        = "SELECT host, path, isSecure, expiry, name, value FROM moz_cookies WHERE " + ServiceHostCondition("host");
    // Cookies of containers and of pages embedded in other sites' carry origin attributes; the
    // login is the one the service's own pages set in a plain tab.
    if (copy.hasColumn("moz_cookies", "originAttributes"))
        sql += " AND originAttributes = ''";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ServiceCookies found;
    const Status read = copy.select(sql, [&](const StoreRow &row) {
        ServiceCookie cookie;
        cookie.domain = row.bytes(0);
        cookie.includeSubdomains = cookie.domain.startsWith('.');
        cookie.path = row.bytes(1);
        cookie.secure = row.integer(2) != 0;
        cookie.expiry = expirySeconds(row.integer(3));
        cookie.name = row.bytes(4);
        cookie.value = row.bytes(5);
        KeepServiceCookie(cookie, now, found);
    });
    if (!read)
        return Failure{read.error()};
    const QString where = QStringLiteral("Firefox（配置文件 %1）").arg(folder->name);
    if (found.lines.isEmpty() && found.expired > 0)
        return Failure{
            QStringLiteral("%1 里新浪博客的登录已过期：请在 Firefox 里重新登录 blog.sina.com.cn，再试一次").arg(where)};
    if (found.lines.isEmpty())
        return Failure{
            QStringLiteral("%1 里没有新浪博客的登录信息：请先在 Firefox 里登录 blog.sina.com.cn，再试一次").arg(where)};
    LoginRead login;
    login.login.cookieLines = found.lines;
    return login;
}

}  // namespace quelmark
