#pragma once

#include "BackupLayout.h"
#include "blogLink.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace quelmark {

// One article the backup holds, as the index page lists it: its record as its row gives it (its
// number, numbered title, address and file stem; neither private list nor heading known).
using SavedArticle = blogLink;

// Every article the backup holds, once each, in the order the index page lists them: the rows
// whose saved page is on disk (an address listed twice counts at its first row). The index page
// is the backup's own record (every version of the tool wrote its rows the same way), so this
// also reads backups written by earlier versions.
QList<SavedArticle> SavedArticles(const BackupLayout &layout);

// The rows of the index page as SavedArticles reads them, each handed to row (when given) as it
// is read, and each address added to seen (an address seen already, before or in the page, is
// passed over).
using SavedRow = std::function<void(SavedArticle &&)>;
void ScanSavedArticles(const BackupLayout &layout, QSet<QString> &seen, const SavedRow &row = {});

// The same for a stretch of the index page's bytes (such as the rows since a reader copy's mark,
// see BackupIndex), so that a copy reads only the rows that are new to it, without a list of them
// all: each row in bytes whose saved page is on disk handed to row, an address listed twice
// counted at its first row.
// withoutPage (when given) is handed the names a row's page may have (this version's, an earlier
// one's) for each row passed over because no page of them is on disk.
using RowWithoutPage = std::function<void(const QStringList &names)>;
void ScanSavedArticlesInRows(const BackupLayout &layout, QByteArrayView bytes, QSet<QString> &seen, const SavedRow &row,
                             const RowWithoutPage &withoutPage = {});

}  // namespace quelmark
