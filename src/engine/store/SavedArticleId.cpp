#include "SavedArticleId.h"

#include "ArticleAddress.h"
#include "ServiceHosts.h"

#include <QUrl>

namespace quelmark {

QString SavedArticleId(const QString &webURL)
{
    const QUrl url(webURL.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
        const QString base
            = url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            + QLatin1Char('/');
        if (const QString id = ServiceArticleId(webURL, ServiceHosts(base)); !id.isEmpty())
            return id;
    }
    return webURL;
}

}  // namespace quelmark
