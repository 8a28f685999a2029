#pragma once

#include "BackupLayout.h"
#include "BlogChoices.h"
#include "CatalogueDraft.h"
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
    // Whether this run added articles to the index page (a list of them would grow with the run
    // and be held while the copies are made).
    bool listedNow = false;
    // The catalogue's data the run made as it saved its pages; null when it made none.
    CatalogueDraft *catalogueDraft = nullptr;
};

// What bringing the reader's copies up to date has to say: a line for each copy that could not be
// made (problems: the run did not do all it should), and a line for each copy found damaged and
// made again (notes).
struct ReaderCopiesOutcome {
    QStringList problems;
    QStringList notes;
};

// Brings the reader's copies up to date after a run, whatever the run met (a failed walk, no
// network): the catalogue page, the links between saved pages, the e-book and the WordPress
// export, each as the blog
// chose. Each is made from what is on disk, so it also covers backups of earlier versions, and
// each does nothing when nothing it shows has changed and it is what its own record says.
// Never touches the index page, the saved pages' records or config.ini. A copy that fails (what
// the system throws too: no memory left) fails alone, with its line; the others are still made.
ReaderCopiesOutcome RefreshReaderCopies(const ReaderCopiesInput &input);

}  // namespace quelmark
