#include "SavedArticles.h"

#include "ArticleName.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <memory>

namespace quelmark {
namespace {

struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

// The names in the article folder, read in one pass over the folder: a backup of a hundred
// thousand articles is checked row by row against them, where looking each page up by its path
// would cost a hundred thousand lookups in the file system.
class FolderNames {
public:
    explicit FolderNames(const QString &folder) : folder(folder)
    {
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir.get())) {
            // A directory is no page; a link, or an entry of a type the folder does not say, is
            // looked up when asked for.
            if (entry->d_type != DT_DIR)
                (entry->d_type == DT_REG ? files : others).insert(QByteArray(entry->d_name));
        }
    }
    // Whether folder + name is there, as QFileInfo::exists says.
    bool has(const QString &name) const
    {
        const QByteArray encoded = QFile::encodeName(name);
        return files.contains(encoded) || (others.contains(encoded) && QFileInfo::exists(folder + name));
    }

private:
    QString folder;
    QSet<QByteArray> files;
    QSet<QByteArray> others;
};

}  // namespace

void ScanSavedArticles(const BackupLayout &layout, QSet<QString> &seen, const SavedRow &row)
{
    QFile index(layout.indexPage());
    if (!index.open(QIODevice::ReadOnly))
        return;
    // The rows are found in the page's bytes (their marks are ASCII and UTF-8) and only their
    // fields are decoded: the whole page as text would be twice its size in memory.
    const QByteArray bytes = index.readAll();
    const QByteArrayView text(bytes);
    const QByteArrayView rowStart("<tr><td><a href=\"");
    const QByteArray webEnd = QStringLiteral("\" target=_blank>[原网页]</a></td><td><a href=\"").toUtf8();
    const QByteArrayView localEnd("\" target=_blank>");
    const QByteArrayView rowEnd("</a></td></tr>");
    const QString prefix = BackupLayout::articleFolderName + QLatin1Char('/');
    const FolderNames names(layout.articleFolder() + QLatin1Char('/'));
    seen.reserve(seen.size() + bytes.size() / 200);  // a row is some two hundred bytes
    for (qsizetype at = text.indexOf(rowStart); at >= 0; at = text.indexOf(rowStart, at)) {
        at += rowStart.size();
        const qsizetype web = text.indexOf(webEnd, at);
        if (web < 0)
            break;
        const QString address = QString::fromUtf8(text.sliced(at, web - at));
        const qsizetype local = web + webEnd.size();
        const qsizetype end = text.indexOf(localEnd, local);
        if (end < 0)
            break;
        at = end + localEnd.size();
        if (seen.contains(address))
            continue;
        const QString localURL = QString::fromUtf8(text.sliced(local, at - local));
        // Rows of this version escape "%" and "&" in the link; an earlier version's did not.
        QString fileName = FileStemOfLocalURL(localURL) + BackupLayout::pageSuffix;
        if (!names.has(fileName)) {
            fileName = localURL.mid(prefix.size(), localURL.size() - prefix.size() - localEnd.size());
            if (!localURL.startsWith(prefix) || !names.has(fileName))
                continue;
        }
        seen.insert(address);
        if (row) {
            const qsizetype close = text.indexOf(rowEnd, at);
            row({address, close < 0 ? QString() : QString::fromUtf8(text.sliced(at, close - at)), fileName});
        }
    }
}

QList<SavedArticle> SavedArticles(const BackupLayout &layout)
{
    QList<SavedArticle> saved;
    QSet<QString> seen;
    ScanSavedArticles(layout, seen, [&](SavedArticle &&article) { saved.append(std::move(article)); });
    return saved;
}

}  // namespace quelmark
