#include "BrowserCookies.h"

#include "ChromiumCipher.h"
#include "CookieStoreCopy.h"
#include "DesktopKeyring.h"
#include "ServiceCookie.h"

#include <QDateTime>
#include <QFileInfo>

#include <optional>

namespace quelmark {

namespace {

// expires_utc counts microseconds from 1601-01-01, the Unix epoch 11,644,473,600 seconds later.
constexpr qint64 unixEpochIn1601 = 11'644'473'600;

// The database's version: from 24 on, a value decrypted begins with its host's digest.
int storeVersion(CookieStoreCopy &copy)
{
    int version = 0;
    const Status read = copy.select("SELECT value FROM meta WHERE key = 'version'",
                                    [&](const StoreRow &row) { version = row.bytes(0).toInt(); });
    return read ? version : 0;
}

// A value's mark as the log shows it: "v20" as it is, other bytes in hex.
QString markText(const QByteArray &mark)
{
    for (char c : mark) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return QString::fromLatin1(mark.toHex());
    }
    return QString::fromLatin1(mark);
}

// What one row's value is, decrypted; the keyring is asked once, at the first "v11" value.
class ValueCipher {
public:
    ValueCipher(BrowserKind kind, int version) : kind(kind), version(version) {}

    Result<QByteArray> value(const QByteArray &hostKey, const QByteArray &plain, const QByteArray &encrypted)
    {
        if (encrypted.isEmpty())
            return plain;
        std::optional<QByteArray> decrypted;
        if (encrypted.startsWith("v10")) {
            if (basicKey.isEmpty())
                basicKey = ChromiumKey("peanuts");
            decrypted = open(encrypted, basicKey, hostKey);
        } else if (encrypted.startsWith("v11")) {
            if (!keyringAsked) {
                keyringAsked = true;
                const Result<QByteArray> password = ChromiumKeyringPassword(
                    kind == BrowserKind::Chrome ? "chrome" : "chromium", BrowserDisplayName(kind));
                if (password)
                    keyringKey = ChromiumKey(password.value());
                else
                    keyringFailure = password.error();
            }
            if (!keyringKey.isEmpty())
                decrypted = open(encrypted, keyringKey, hostKey);
            // Chromium encrypts with an empty password where it found no keyring to keep one in.
            if (!decrypted) {
                if (emptyKey.isEmpty())
                    emptyKey = ChromiumKey("");
                decrypted = open(encrypted, emptyKey, hostKey);
            }
            if (!decrypted && keyringFailure)
                return Failure{*keyringFailure};
        } else {
            return Failure{QStringLiteral("%1 的 Cookie 用了不认识的加密方式（%2），无法读取")
                               .arg(BrowserDisplayName(kind), markText(encrypted.first(3)))};
        }
        if (!decrypted)
            return Failure{QStringLiteral("无法解密 %1 的 Cookie：密钥不对（浏览器换过密码库，或数据库已损坏）")
                               .arg(BrowserDisplayName(kind))};
        return *decrypted;
    }

private:
    // The value decrypted with key, its host's digest taken off from version 24 on.
    std::optional<QByteArray> open(const QByteArray &encrypted, const QByteArray &key, const QByteArray &hostKey) const
    {
        std::optional<QByteArray> decrypted = DecryptChromiumValue(encrypted, key);
        if (decrypted && version >= 24)
            decrypted = StripHostDigest(*decrypted, hostKey);
        return decrypted;
    }

    BrowserKind kind;
    int version;
    QByteArray basicKey;
    QByteArray keyringKey;
    QByteArray emptyKey;
    bool keyringAsked = false;
    std::optional<QString> keyringFailure;
};

// The profile's cookie database: newer versions moved it into Network/.
Result<QString> cookieDatabase(const ProfileFolder &folder, const QString &browser)
{
    for (const QLatin1String name : {QLatin1String("/Network/Cookies"), QLatin1String("/Cookies")}) {
        if (QFileInfo(folder.path + name).isFile())
            return folder.path + name;
    }
    return Failure{QStringLiteral("%1 的配置文件 %2 里没有 Cookie 数据库：请先在 %1 里登录 blog.sina.com.cn")
                       .arg(browser, folder.path)};
}

// The service's cookies in the store's copy, decrypted, the expired ones counted.
Result<ServiceCookies> serviceCookies(CookieStoreCopy &copy, BrowserKind kind)
{
    const char *secure = copy.hasColumn("cookies", "is_secure") ? "is_secure" : "secure";
    const char *persistent = copy.hasColumn("cookies", "is_persistent") ? "is_persistent" : "has_expires";
    const QByteArray sql = QByteArray("SELECT host_key, path, ") + secure + ", expires_utc, " + persistent
        + ", name, value, encrypted_value FROM cookies WHERE " + ServiceHostCondition("host_key");
    ValueCipher cipher(kind, storeVersion(copy));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ServiceCookies found;
    std::optional<QString> failure;
    const Status read = copy.select(sql, [&](const StoreRow &row) {
        if (failure)
            return;
        ServiceCookie cookie;
        cookie.domain = row.bytes(0);
        if (!IsServiceCookieHost(cookie.domain))
            return;
        cookie.includeSubdomains = cookie.domain.startsWith('.');
        cookie.path = row.bytes(1);
        cookie.secure = row.integer(2) != 0;
        const qint64 expires = row.integer(3);
        cookie.expiry = expires > 0 && row.integer(4) != 0 ? expires / 1'000'000 - unixEpochIn1601 : 0;
        if (cookie.expiry < 0)
            cookie.expiry = 1;  // before 1970: long expired
        cookie.name = row.bytes(5);
        Result<QByteArray> value = cipher.value(cookie.domain, row.bytes(6), row.bytes(7));
        if (!value) {
            failure = value.error();
            return;
        }
        cookie.value = value.value();
        KeepServiceCookie(cookie, now, found);
    });
    if (!read)
        return Failure{read.error()};
    if (failure)
        return Failure{*failure};
    return found;
}

}  // namespace

Result<LoginRead> ReadChromiumLogin(BrowserKind kind, const QString &profile)
{
    const QString browser = BrowserDisplayName(kind);
    const Result<ProfileFolder> folder = FindChromiumProfile(kind, profile);
    if (!folder)
        return Failure{folder.error()};
    const Result<QString> database = cookieDatabase(*folder, browser);
    if (!database)
        return Failure{database.error()};
    auto store = CookieStoreCopy::open(*database, QStringLiteral("%1 的 Cookie 数据库 %2").arg(browser, *database));
    if (!store)
        return Failure{store.error()};
    const Result<ServiceCookies> found = serviceCookies(*store.value(), kind);
    if (!found)
        return Failure{found.error()};
    if (found->lines.isEmpty() && found->expired > 0)
        return Failure{
            QStringLiteral("%1（配置文件 %2）里新浪博客的登录已过期：请在 %1 里重新登录 blog.sina.com.cn，再试一次")
                .arg(browser, folder->name)};
    if (found->lines.isEmpty())
        return Failure{
            QStringLiteral("%1（配置文件 %2）里没有新浪博客的登录信息：请先在 %1 里登录 blog.sina.com.cn，再试一次")
                .arg(browser, folder->name)};
    LoginRead login;
    login.login.cookieLines = found->lines;
    return login;
}

}  // namespace quelmark
