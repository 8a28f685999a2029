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

// The names in the article folder, read in one pass over the folder when there are many rows to
// check: a backup of a hundred thousand articles is checked row by row against them, where
// looking each page up by its path would cost a hundred thousand lookups in the file system. A
// few rows (or a folder that cannot be listed) are looked up one by one.
class FolderNames {
public:
    FolderNames(const QString &folder, qsizetype rows) : folder(folder)
    {
        if (rows < 1'000)
            return;
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
        if (!dir)
            return;
        listed = true;
        while (const dirent *entry = ::readdir(dir.get())) {
            // A link (which may lead nowhere), or an entry of a type the folder does not say, is
            // looked up when asked for.
            const bool known = entry->d_type == DT_REG || entry->d_type == DT_DIR;
            (known ? files : others).insert(QByteArray(entry->d_name));
        }
    }
    // Whether folder + name is there, as QFileInfo::exists says.
    bool has(const QString &name) const
    {
        if (!listed)
            return QFileInfo::exists(folder + name);
        const QByteArray encoded = QFile::encodeName(name);
        return files.contains(encoded) || (others.contains(encoded) && QFileInfo::exists(folder + name));
    }

private:
    QString folder;
    bool listed = false;
    QSet<QByteArray> files;
    QSet<QByteArray> others;
};

// The rows in text (the index page's bytes, or a stretch of them), as ScanSavedArticles says.
void scanRows(const BackupLayout &layout, QByteArrayView text, QSet<QString> &seen, const SavedRow &row)
{
    // The rows are found in the bytes (their marks are ASCII and UTF-8) and only their fields are
    // decoded: the whole page as text would be twice its size in memory.
    const QByteArrayView rowStart("<tr><td><a href=\"");
    const QByteArray webEnd = QStringLiteral("\" target=_blank>[原网页]</a></td><td><a href=\"").toUtf8();
    const QByteArrayView localEnd("\" target=_blank>");
    const QByteArrayView rowEnd("</a></td></tr>");
    const QString prefix = BackupLayout::articleFolderName + QLatin1Char('/');
    const qsizetype rows = text.size() / 200;  // a row is some two hundred bytes
    const FolderNames names(layout.articleFolder() + QLatin1Char('/'), rows);
    seen.reserve(seen.size() + rows);
    for (qsizetype at = text.indexOf(rowStart); at >= 0; at = text.indexOf(rowStart, at)) {
        const qsizetype rowAt = at;
        at += rowStart.size();
        const qsizetype web = text.indexOf(webEnd, at);
        if (web < 0)
            break;
        const QString address = QString::fromUtf8(text.sliced(at, web - at));
        const qsizetype local = web + webEnd.size();
        const qsizetype end = text.indexOf(localEnd, local);
        if (end < 0)
            break;
        // A row cut short (by a hand, in the middle of the page) runs into the next one: that
        // one is read on its own, not taken as the rest of this one.
        if (const qsizetype next = text.lastIndexOf(rowStart, end); next > rowAt) {
            at = next;
            continue;
        }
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

}  // namespace

void ScanSavedArticles(const BackupLayout &layout, QSet<QString> &seen, const SavedRow &row)
{
    QFile index(layout.indexPage());
    if (index.open(QIODevice::ReadOnly))
        scanRows(layout, index.readAll(), seen, row);
}

QList<SavedArticle> SavedArticlesInRows(const BackupLayout &layout, QStringView text)
{
    QList<SavedArticle> saved;
    QSet<QString> seen;
    scanRows(layout, text.toUtf8(), seen, [&](SavedArticle &&article) { saved.append(std::move(article)); });
    return saved;
}

QList<SavedArticle> SavedArticles(const BackupLayout &layout)
{
    QList<SavedArticle> saved;
    QSet<QString> seen;
    ScanSavedArticles(layout, seen, [&](SavedArticle &&article) { saved.append(std::move(article)); });
    return saved;
}

}  // namespace quelmark
