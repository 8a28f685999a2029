#include "WordpressPictures.h"

#include "ProfileFile.h"

#include <QUrl>

namespace quelmark {

QString ReadWordpressPictures(const BackupLayout &layout)
{
    return ReadProfileString(layout.stateFile(), layout.userName, wordpressPicturesKey).trimmed();
}

QString WordpressPicturesProblem(const QString &address, const QString &named)
{
    if (address.isEmpty())
        return {};
    const QUrl url(address, QUrl::StrictMode);
    // Every picture address of the export would carry the login in the clear; the line that
    // refuses it does not repeat it.
    if (url.isValid() && !url.userInfo().isEmpty())
        return QStringLiteral("%1 中不能有用户名或密码：%2").arg(named, url.adjusted(QUrl::RemoveUserInfo).toString());
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()
        && !url.hasQuery() && !url.hasFragment())
        return {};
    return QStringLiteral("%1 要的是 http 或 https 的网址（不带 ? 或 #）：%2").arg(named, address);
}

Status StoreWordpressPictures(const BackupLayout &layout, const QString &address)
{
    if (address.isEmpty())
        return RemoveProfileKey(layout.stateFile(), layout.userName, wordpressPicturesKey);
    return WriteProfileString(layout.stateFile(), layout.userName, wordpressPicturesKey, address);
}

}  // namespace quelmark
