#include "SavedArticles.h"

#include "ArticleName.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quelmark {

QList<SavedArticle> SavedArticlesInRows(const BackupLayout &layout, QStringView text)
{
    QList<SavedArticle> saved;
    const QString rowStart = QStringLiteral("<tr><td><a href=\"");
    const QString webEnd = QStringLiteral("\" target=_blank>[原网页]</a></td><td><a href=\"");
    const QString localEnd = QStringLiteral("\" target=_blank>");
    const QString rowEnd = QStringLiteral("</a></td></tr>");
    const QString prefix = BackupLayout::articleFolderName + QLatin1Char('/');
    const QString folder = layout.articleFolder() + QLatin1Char('/');
    QSet<QString> seen;
    for (qsizetype at = text.indexOf(rowStart); at >= 0; at = text.indexOf(rowStart, at)) {
        const qsizetype row = at;
        at += rowStart.size();
        const qsizetype web = text.indexOf(webEnd, at);
        if (web < 0)
            break;
        const QString address = text.mid(at, web - at).toString();
        const qsizetype local = web + webEnd.size();
        const qsizetype end = text.indexOf(localEnd, local);
        if (end < 0)
            break;
        // A row cut short (by a hand, in the middle of the page) runs into the next one: that
        // one is read on its own, not taken as the rest of this one.
        if (const qsizetype next = text.lastIndexOf(rowStart, end); next > row) {
            at = next;
            continue;
        }
        const QString localURL = text.mid(local, end + localEnd.size() - local).toString();
        at = end + localEnd.size();
        const qsizetype close = text.indexOf(rowEnd, at);
        const QString title = close < 0 ? QString() : text.mid(at, close - at).toString();
        if (seen.contains(address))
            continue;
        // Rows of this version escape "%" and "&" in the link; an earlier version's did not.
        QString fileName = FileStemOfLocalURL(localURL) + BackupLayout::pageSuffix;
        if (!QFileInfo::exists(folder + fileName)) {
            fileName = localURL.mid(prefix.size(), localURL.size() - prefix.size() - localEnd.size());
            if (!localURL.startsWith(prefix) || !QFileInfo::exists(folder + fileName))
                continue;
        }
        seen.insert(address);
        saved.append({address, title, fileName});
    }
    return saved;
}

QList<SavedArticle> SavedArticles(const BackupLayout &layout)
{
    QFile index(layout.indexPage());
    if (!index.open(QIODevice::ReadOnly))
        return {};
    return SavedArticlesInRows(layout, QString::fromUtf8(index.readAll()));
}

}  // namespace quelmark
