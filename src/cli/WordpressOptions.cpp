#include "WordpressOptions.h"

#include "WordpressPictures.h"

#include <QUrl>

namespace quelmark::cli {

WordpressOptions::WordpressOptions()
    : pictures(QStringLiteral("wordpress-pictures"),
               QStringLiteral("WordPress 导出文件中的图片指向 URL/<文件名>：备份的 images/ 放在网上的地方（空的 URL "
                              "则指向图片原来的地址）。"),
               QStringLiteral("URL"))
{
}

QString WordpressOptions::usageError(const QCommandLineParser &parser) const
{
    if (!parser.isSet(pictures))
        return {};
    const QString given = parser.value(pictures).trimmed();
    if (given.isEmpty())
        return {};
    const QUrl url(given, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return QStringLiteral("--wordpress-pictures 要的是 http 或 https 的网址（不带 ? 或 #）：%1").arg(given);
    return {};
}

Status WordpressOptions::remember(const QCommandLineParser &parser, const BackupLayout &layout) const
{
    if (!parser.isSet(pictures))
        return {};
    return StoreWordpressPictures(layout, parser.value(pictures).trimmed());
}

}  // namespace quelmark::cli
