#pragma once

#include "BackupLayout.h"
#include "Result.h"
#include "blogLink.h"

#include <QList>

namespace quelmark {

// The articles a run has saved but not yet listed. The index page gets its rows only when a run
// ends; a run that is killed before then (the window closed, the machine shut down) leaves pages
// no row names, and the next run, numbering from 1 again, would save them once more under new
// names. So each saved article is also noted here, in the user's folder, as it is saved; a run
// that finds notes left by one that never finished lists those articles first, in a block of
// their own, and the notes go once a run's block is complete.

// Notes one saved article, or says why it could not: then its page must not take the name, or a
// killed run would leave a page that no note and no row names. Safe to call from every worker at
// once.
Status NoteSavedArticle(const BackupLayout &layout, const blogLink &link);

// The articles noted by a run that did not finish, ascending by number; empty when the last run
// finished. Only those whose page is on disk. The notes are read line by line.
QList<blogLink> UnlistedArticles(const BackupLayout &layout);

// Forgets every note: the articles are listed now.
Status ClearSavedNotes(const BackupLayout &layout);

}  // namespace quelmark
