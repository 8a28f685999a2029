#pragma once

#include "BackupLayout.h"
#include "IndexCursor.h"
#include "Result.h"
#include "ServiceHosts.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The blog's e-book: <user folder>/<user folder>.epub.
QString EpubFile(const BackupLayout &layout);

// Writes the blog's e-book from what is on disk, when asked to whatever its record says
// (runListed: the run listed articles) or when the book is not what its record (EpubRecord)
// says it was made as: missing, changed, made without an article, made from other pages (the
// index page listed an article since, or a page or a picture was added, removed or renamed) or
// for another address of the blog (baseAddress, ending with "/", and the user name: the book's
// source). A book that is up to date is not touched (same bytes, same time
// stamp). One chapter per article the backup holds (once, under whichever base addresses it
// was saved), oldest first, each made under the memory budget. The new book replaces the old
// one whole, or the old one stays (it is written beside it, made durable, then renamed over
// it): also when a chapter could not be made (no memory), since the book would lack it unsaid.
// Fails with a line for each article left out (its page could not be read: the book is written
// without it) and for the book not written; a book found damaged and made again is said in notes.
Status RefreshEpub(const BackupIndex &index, const ServiceHosts &serviceHosts, const QString &baseAddress,
                   bool runListed, QStringList *notes = nullptr);
// The same, the index page read here.
Status RefreshEpub(const BackupLayout &layout, const ServiceHosts &serviceHosts, const QString &baseAddress,
                   bool runListed, QStringList *notes = nullptr);

}  // namespace quelmark
