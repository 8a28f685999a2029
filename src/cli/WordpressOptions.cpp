#include "WordpressOptions.h"

#include "WordpressPictures.h"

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
    return WordpressPicturesProblem(parser.value(pictures).trimmed(), QStringLiteral("--wordpress-pictures"));
}

Status WordpressOptions::remember(const QCommandLineParser &parser, const BackupLayout &layout) const
{
    if (!parser.isSet(pictures))
        return {};
    return StoreWordpressPictures(layout, parser.value(pictures).trimmed());
}

}  // namespace quelmark::cli
