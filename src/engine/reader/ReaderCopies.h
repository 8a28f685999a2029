#pragma once

#include "BackupLayout.h"
#include "BlogChoices.h"
#include "SavedArticles.h"
#include "ServiceHosts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quelmark {

// What a run hands to the pages a reader opens besides the index: which blog, what it chose,
// and what the run added to the backup.
struct ReaderCopiesInput {
    BackupLayout layout;
    BlogChoices choices;
    // The hosts of the blog service in use: its article addresses are those on them.
    ServiceHosts serviceHosts;
    // The service's address in use (ends with "/"): an article's web address is made from it.
    QString baseAddress;
    // The articles this run added to the index page, in the order it listed them; empty when
    // the run saved nothing.
    QList<SavedArticle> listedNow;
};

// Brings the reader's copies up to date after a run, whatever the run met (a failed walk, no
// network): the catalogue page, the links between saved pages and the e-book, each as the blog
// chose. Each is made from what is on disk, so it also covers backups of earlier versions, and
// each does nothing when nothing it shows has changed. Never touches the index page, the saved
// pages' records or config.ini. Gives one log line for each copy that could not be made.
QStringList RefreshReaderCopies(const ReaderCopiesInput &input);

}  // namespace quelmark
