#include "BackupContents.h"

#include "ArticleName.h"

#include <QFile>
#include <QFileInfo>

namespace quelmark {

QSet<QString> ArticlesInBackup(const BackupLayout &layout)
{
    QSet<QString> held;
    QFile index(layout.indexPage());
    if (!index.open(QIODevice::ReadOnly))
        return held;
    const QString text = QString::fromUtf8(index.readAll());
    const QString rowStart = QStringLiteral("<tr><td><a href=\"");
    const QString webEnd = QStringLiteral("\" target=_blank>[原网页]</a></td><td><a href=\"");
    const QString localEnd = QStringLiteral("\" target=_blank>");
    for (qsizetype at = text.indexOf(rowStart); at >= 0; at = text.indexOf(rowStart, at)) {
        at += rowStart.size();
        const qsizetype web = text.indexOf(webEnd, at);
        if (web < 0)
            break;
        const QString address = text.mid(at, web - at);
        const qsizetype local = web + webEnd.size();
        const qsizetype end = text.indexOf(localEnd, local);
        if (end < 0)
            break;
        const QString localURL = text.mid(local, end + localEnd.size() - local);
        // Rows of this version escape "%" and "&" in the link; an earlier version's did not.
        const QString prefix = BackupLayout::articleFolderName + QLatin1Char('/');
        const QString raw = localURL.mid(prefix.size(), localURL.size() - prefix.size() - localEnd.size());
        const QString folder = layout.articleFolder() + QLatin1Char('/');
        if (QFileInfo::exists(folder + FileStemOfLocalURL(localURL) + BackupLayout::pageSuffix)
            || QFileInfo::exists(folder + raw))
            held.insert(address);
        at = end;
    }
    return held;
}

}  // namespace quelmark
