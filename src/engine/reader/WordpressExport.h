#pragma once

#include "BackupLayout.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The blog's WordPress export: <user folder>/<user folder>.wordpress.xml.
QString WordpressFile(const BackupLayout &layout);

// What a refresh of the export has to say: problems (an article left out, a file not written:
// the run did not do all it should).
struct WordpressRefresh {
    QStringList problems;
};

// Writes the blog's WordPress export (WXR 1.2) from what is on disk, when it is not what its
// record says it was made from (missing, changed, made without an article, made from other
// pages, another picture address or another address of the blog: baseAddress, ending with "/",
// and the user name). An export that is up to date is not touched (same bytes, same time stamp).
// Every article the backup holds once (under whichever base addresses it was saved), in the
// order the index lists them, as a post; each of its pictures kept in images/ as an attachment.
// Written page by page into a temporary file beside it, made durable and renamed over the old
// one: the old export stays whole when the new one cannot be written.
WordpressRefresh RefreshWordpress(const BackupLayout &layout, const QString &baseAddress);

}  // namespace quelmark
