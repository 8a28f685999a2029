#include "SavedArticles.h"

#include "IndexRow.h"
#include "PlainFile.h"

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

// The record of a row: its number is the one its numbered title starts with.
blogLink RowRecord(const QString &webURL, const QString &title, const QString &fileStem)
{
    return SavedArticleRecord(QStringView(title).left(title.indexOf(QLatin1Char(' '))).toInt(), title, webURL,
                              fileStem);
}

// The rows in text (the index page's bytes, or a stretch of them), as ScanSavedArticles says.
void scanRows(const BackupLayout &layout, QByteArrayView text, QSet<QString> &seen, const SavedRow &row,
              const RowWithoutPage &withoutPage = {})
{
    const qsizetype rows = text.size() / 200;  // a row is some two hundred bytes
    const FolderNames names(layout.articleFolder() + QLatin1Char('/'), rows);
    seen.reserve(seen.size() + rows);
    IndexRowReader reader(text);
    while (reader.next()) {
        const QString address = reader.webURL();
        if (seen.contains(address))
            continue;
        // Rows of this version escape "%" and "&" in the link; an earlier version's did not.
        QString fileStem = reader.fileStem();
        if (fileStem.isEmpty() || !names.has(fileStem + BackupLayout::pageSuffix)) {
            fileStem = reader.unescapedFileStem();
            if (fileStem.isEmpty() || !names.has(fileStem + BackupLayout::pageSuffix)) {
                if (withoutPage) {
                    QStringList candidates;
                    for (const QString &stem : {reader.fileStem(), reader.unescapedFileStem()}) {
                        if (!stem.isEmpty() && !candidates.contains(stem + BackupLayout::pageSuffix))
                            candidates.append(stem + BackupLayout::pageSuffix);
                    }
                    withoutPage(candidates);
                }
                continue;
            }
        }
        seen.insert(address);
        if (row)
            row(RowRecord(address, reader.title(), fileStem));
    }
}

}  // namespace

void ScanSavedArticles(const BackupLayout &layout, QSet<QString> &seen, const SavedRow &row)
{
    PlainFile index(layout.indexPage());
    if (index.open(QIODevice::ReadOnly))
        scanRows(layout, index.readAll(), seen, row);
}

void ScanSavedArticlesInRows(const BackupLayout &layout, QByteArrayView bytes, QSet<QString> &seen, const SavedRow &row,
                             const RowWithoutPage &withoutPage)
{
    // Bytes that are not UTF-8 are read as the text they decode to, as everywhere.
    if (bytes.isValidUtf8())
        scanRows(layout, bytes, seen, row, withoutPage);
    else
        scanRows(layout, QString::fromUtf8(bytes).toUtf8(), seen, row, withoutPage);
}

QList<SavedArticle> SavedArticles(const BackupLayout &layout)
{
    QList<SavedArticle> saved;
    QSet<QString> seen;
    ScanSavedArticles(layout, seen, [&](SavedArticle &&article) { saved.append(std::move(article)); });
    return saved;
}

}  // namespace quelmark
