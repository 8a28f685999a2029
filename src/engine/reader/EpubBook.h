#pragma once

#include "BackupLayout.h"
#include "Result.h"
#include "ServiceHosts.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The blog's e-book: <user folder>/<user folder>.epub.
QString EpubFile(const BackupLayout &layout);

// Writes the blog's e-book from what is on disk, when the book is missing, when the run listed
// articles (runListed) or when a page or picture folder changed after the book was written; a
// book that is up to date is not touched (same bytes, same time stamp). One chapter per article
// the backup holds, oldest first. The new book replaces the old one whole, or the old one stays
// (it is written beside it, made durable, then renamed over it, and no temporary file is left
// when it is not). Gives a log line for each article left out of the book, or fails with the
// log line of a book that could not be written.
struct EpubWritten {
    QStringList leftOut;
};
Result<EpubWritten> RefreshEpub(const BackupLayout &layout, const ServiceHosts &serviceHosts, bool runListed);

}  // namespace quelmark
