#pragma once

#include "BackupLayout.h"

#include <QSet>
#include <QString>

namespace quelmark {

// The addresses of the articles a backup holds: every row of the index page whose saved page is
// on disk. The index page is the backup's own record (every version of the tool wrote its rows
// the same way), so nothing else has to be kept in step with the pages.
QSet<QString> ArticlesInBackup(const BackupLayout &layout);

}  // namespace quelmark
