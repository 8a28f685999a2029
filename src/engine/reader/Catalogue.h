#pragma once

#include "BackupLayout.h"
#include "CatalogueDraft.h"
#include "IndexCursor.h"
#include "Result.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The catalogue of a backup: <user folder>/catalogue.html, a page that lists every article the
// backup holds once, newest first, with a search box, and opens from disk with no network. Its
// data lives beside it in catalogue/: parts.js (the manifest) and data-<n>.js (the records,
// loaded as scripts, which a page opened from disk may do where it may not read files).
struct CatalogueFiles {
    inline static const QString pageName = QStringLiteral("catalogue.html");
    inline static const QString folderName = QStringLiteral("catalogue");
    inline static const QString manifestName = QStringLiteral("parts.js");
    // Data files hold up to this many records once merged, so that a run never rewrites more
    // than this many, and a page of a big backup still loads a few files only.
    inline static constexpr qint64 fileRecords = 1000;
};

// Brings the catalogue up to date with the backup on disk. Reads only the index rows appended
// since the catalogue's data was made (since its manifest's mark in index) and the pages they name, and writes one new data file for
// them (merging small ones); when the data is missing, damaged or of another version, makes it
// again from every saved page. Writes nothing at all when nothing it shows has changed. Every
// file is written whole or not at all; no other file of the backup is touched. With the draft of
// the run just ended, the data files it made are used for the articles they hold exactly (their
// pages unchanged since), instead of reading those pages. Data that is not what its manifest
// says (or a manifest not what its own hash says), and data made while a page it shows could
// not be read that now can, is made again; notes (when given) then gets a line that says so.
Status RefreshCatalogue(const BackupIndex &index, CatalogueDraft *draft = nullptr, QStringList *notes = nullptr);
// The same, the index page read here.
Status RefreshCatalogue(const BackupLayout &layout, CatalogueDraft *draft = nullptr, QStringList *notes = nullptr);

}  // namespace quelmark
