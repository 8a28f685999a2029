#pragma once

#include "BackupLayout.h"
#include "IndexCursor.h"
#include "Result.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The blog's WordPress export: <user folder>/<user folder>.wordpress.xml.
QString WordpressFile(const BackupLayout &layout);

// Writes the blog's WordPress export (WXR 1.2) from what is on disk, when it is not what its
// record says it was made from (missing, changed, made without an article, made from other
// pages: the index page listed an article since, or a page or a picture was added, removed or
// renamed; another picture address or another address of the blog: baseAddress, ending with
// "/", and the user name). An export that is up to date is not touched (same bytes, same time stamp).
// Every article the backup holds once (under whichever base addresses it was saved), in the
// order the index lists them, as a post; each of its pictures kept in images/ as an attachment,
// at the address it came from, or under the address config.ini's wordpressPictures names.
// Written page by page into a temporary file beside it, made durable and renamed over the old
// one: the old export stays whole when the new one cannot be written. Fails with a line for each
// article left out (the export is written without it) and for the file not written; a line
// for the pictures whose address is not known goes to notes.
Status RefreshWordpress(const BackupIndex &index, const QString &baseAddress, QStringList *notes = nullptr);
// The same, the index page read here.
Status RefreshWordpress(const BackupLayout &layout, const QString &baseAddress, QStringList *notes = nullptr);

}  // namespace quelmark
