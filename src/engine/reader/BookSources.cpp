#include "BookSources.h"

#include "ArticleAddress.h"

#include <QFile>
#include <QUrl>

namespace quelmark {

BookSources::BookSources(const BackupLayout &layout, const QStringList &serviceHosts, const QList<SavedArticle> &saved)
    : layout(layout)
    , hosts(serviceHosts)
{
    for (qsizetype k = 0; k < saved.size(); ++k) {
        const QString id = ServiceArticleId(saved[k].webURL, hosts);
        if (!id.isEmpty() && !byId.contains(id))
            byId.insert(id, int(k) + 1);
        byFile.insert(saved[k].fileName, int(k) + 1);
    }
}

QString BookSources::ChapterOf(const QString &href) const
{
    int number = byId.value(ServiceArticleId(href, hosts));
    // A link between saved pages (as local links write them): a page of the article folder.
    if (number == 0 && !href.contains(QLatin1Char(':')) && !href.startsWith(QLatin1Char('#'))) {
        QString path = href.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
        path = QUrl::fromPercentEncoding(path.toUtf8());
        const QString prefix = QStringLiteral("../") + BackupLayout::articleFolderName + QLatin1Char('/');
        if (path.startsWith(prefix))
            path = path.mid(prefix.size());
        if (!path.contains(QLatin1Char('/')))
            number = byFile.value(path);
    }
    return number == 0 ? QString() : QStringLiteral("c%1.xhtml").arg(number);
}

bool BookSources::PictureOf(const QString &src, BookPicture &picture)
{
    const QString prefix = BackupLayout::imageLinkPrefix();
    if (!src.startsWith(prefix))
        return false;
    const QString name = src.mid(prefix.size());
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return false;
    std::lock_guard lock(mutex);
    auto known = pictures.constFind(name);
    if (known == pictures.constEnd()) {
        QFile file(layout.imageFolder() + QLatin1Char('/') + name);
        // WebP, BMP, SVG give no type: not every reader shows them, and the checker refuses them.
        known = pictures.insert(name, file.open(QIODevice::ReadOnly) ? PictureMediaType(file.read(16)) : QByteArray());
    }
    if (known->isEmpty())
        return false;
    picture = {known.key(), *known};
    return true;
}

ChapterTargets BookSources::TargetsFor(QList<BookPicture> &used)
{
    ChapterTargets targets;
    targets.chapterOf = [this](const QString &href) { return ChapterOf(href); };
    targets.pictureOf = [this, &used](const QString &src) {
        BookPicture picture;
        if (!PictureOf(src, picture))
            return QString();
        used.append(picture);
        return QStringLiteral("../images/") + picture.FileName();
    };
    return targets;
}

}  // namespace quelmark
