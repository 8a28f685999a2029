#pragma once

#include "BackupLayout.h"
#include "Result.h"
#include "blogLink.h"

#include <QList>

namespace quelmark {

// The articles a run has saved but not yet listed. The index page gets its rows only when a run
// ends; a run that is killed before then (the window closed, the machine shut down) leaves pages
// no row names, and the next run, numbering from 1 again, would save them once more under new
// names. So each saved article is also recorded here, in the user's folder, as it is saved; a run
// that finds records left by one that never finished lists those articles first, in a block of
// their own, and the records go once a run's block is complete.

// Records one saved article, or says why it could not: then its page must not take the name, or a
// killed run would leave a page that no record and no row names. Safe to call from every worker at
// once.
Status WriteRunRecord(const BackupLayout &layout, const blogLink &link);

// The articles recorded by a run that did not finish, ascending by number; none when the last run
// finished. Only those whose page is on disk. The records are read line by line; records that are
// there and cannot be read are a failure, with the file and the system's words in brackets.
Result<QList<blogLink>> UnfinishedRunRecords(const BackupLayout &layout);

// Forgets every record: the articles are listed now.
Status ClearRunRecords(const BackupLayout &layout);

}  // namespace quelmark
