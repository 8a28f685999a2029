#pragma once

#include "BackupLayout.h"
#include "CatalogueDraft.h"
#include "CatalogueManifest.h"
#include "Result.h"
#include "SavedArticles.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace quelmark {

// The lines of articles, in their order: their rows and their texts (see CatalogueRowLine and
// CatalogueTextLine). Each page is read once; many pages are read on a few threads at once.
struct CatalogueLines {
    QList<QByteArray> rows;
    QList<QByteArray> texts;
    QStringList unread;  // the file names of pages that could not be read (their rows hold no text)
};
CatalogueLines ReadCatalogueRecords(const BackupLayout &layout, const QList<SavedArticle> &articles);

// What adding data files came to: written, or nothing written, as a data file to be merged with
// them is not what the manifest says (damaged: the catalogue's data is made again).
enum class FilesAdded {
    Written,
    Damaged,
};

// Adds data files of a kind for lines after those of dataFiles, in folder, and updates dataFiles to name
// them (and nextFile past their numbers).
// Small data files at the end are merged (the last two while the earlier holds no more records
// than the later, and together no more than CatalogueFiles::fileRecords), so that a backup made
// by many small runs still has few files, and each record is rewritten a few times at most.
// Existing data files are never changed: merged data goes into a new file.
Result<FilesAdded> WriteCatalogueDataFiles(const QString &folder, DataKind kind, const QList<QByteArray> &lines,
                                           QList<CatalogueDataFile> &dataFiles, int &nextFile);

// The same for a data file drafted during the run (see CatalogueDraft), of count records: it is
// named as it is, or its lines merged into a new file.
Result<FilesAdded> AddDraftedFile(const QString &folder, DataKind kind, qint64 count, const DraftedFile &file,
                                  QList<CatalogueDataFile> &dataFiles, int &nextFile);

// Adds the data files of some articles (a data file's worth at most) to manifest: those the run
// drafted for exactly them (see CatalogueDraft), or their lines read from their pages.
Result<FilesAdded> AddCatalogueArticles(const BackupLayout &layout, const QString &folder,
                                        const QList<SavedArticle> &some, CatalogueManifest &manifest,
                                        CatalogueDraft *draft);

// The data files the manifest in folder names as it stands (none when it is no manifest).
QSet<QString> ListedDataFiles(const QString &folder);

// Removes the catalogue's own data files in folder that manifest does not name (merged, or left
// by an earlier catalogue or a killed run): those listedBefore names, and those that are named
// and begin as the catalogue writes its data files. A plain file only: a link is never followed
// or removed, and no file of another kind is touched (the folder may be one the user linked
// elsewhere). What cannot be removed stays, unread.
void RemoveUnlistedDataFiles(const QString &folder, const CatalogueManifest &manifest,
                             const QSet<QString> &listedBefore);

}  // namespace quelmark
